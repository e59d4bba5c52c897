#pragma once

#include "platform/crash/CrashReportClient.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

// The crash-report client of this system: the trail is kept in memory (the newest `trailLimit`
// breadcrumbs) and every captured event is written as one JSON file into an outbox folder, where it waits
// to be sent. Nothing is sent from here.
class LocalCrashReportClient final : public CrashReportClient {
public:
    static constexpr std::size_t trailLimit = 100;

    explicit LocalCrashReportClient(std::string outbox);

    // <home>/Library/Application Support/<bundle identifier>/outbox
    static std::string outboxFolder(const std::string& home);

    void addBreadcrumb(CrashBreadcrumb breadcrumb) override;
    void captureEvent(CrashEvent event) override;

    const std::string& outbox() const { return outbox_; }
    // The scope's trail, oldest first.
    std::vector<CrashBreadcrumb> breadcrumbs() const;

private:
    const std::string outbox_;
    mutable std::mutex mutex_;
    std::deque<CrashBreadcrumb> trail_;
};

}  // namespace qv
