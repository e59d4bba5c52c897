/*
 * Recording versions of the system-log sink and the crash-report client, for tests that check what
 * a logging handler sent. Each write and each read takes the object's mutex, and the readers
 * return copies. Handlers can therefore call in from several threads while a test reads the
 * results.
 */
#pragma once

#include "platform/crash/CrashReportClient.h"
#include "platform/journal/UnifiedLogSink.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

// A system log that keeps its entries; types in `disabled` are not kept.
class RecordingLogSink : public UnifiedLogSink {
public:
    // The disabled set is read without the lock, so tests fill it before they hand the sink to a
    // handler.
    bool isEnabled(UnifiedLogType type) const override { return !disabled.contains(type); }
    void write(UnifiedLogType type, std::string_view message) override {
        std::lock_guard guard(mutex_);
        entries_.emplace_back(type, std::string(message));
    }
    std::vector<std::pair<UnifiedLogType, std::string>> entries() const {
        std::lock_guard guard(mutex_);
        return entries_;
    }

    std::set<UnifiedLogType> disabled;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<UnifiedLogType, std::string>> entries_;
};

// A crash-report client that keeps what it is given.
class RecordingCrashClient : public CrashReportClient {
public:
    void addBreadcrumb(CrashBreadcrumb breadcrumb) override {
        std::lock_guard guard(mutex_);
        breadcrumbs_.push_back(std::move(breadcrumb));
    }
    void captureEvent(CrashEvent event) override {
        std::lock_guard guard(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy taken under the lock, so the caller can iterate over it while writers go on.
    std::vector<CrashBreadcrumb> breadcrumbs() const {
        std::lock_guard guard(mutex_);
        return breadcrumbs_;
    }
    std::vector<CrashEvent> events() const {
        std::lock_guard guard(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<CrashBreadcrumb> breadcrumbs_;
    std::vector<CrashEvent> events_;
};

}  // namespace qv::test
