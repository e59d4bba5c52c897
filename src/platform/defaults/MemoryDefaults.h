/*
 * Keeps each domain's dictionary in a map guarded by one mutex; load returns a copy, so callers
 * never touch the stored values.
 */
#pragma once

#include "platform/defaults/Defaults.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace qv {

// Settings held in memory, for tests. `failStores` makes every store fail and change nothing.
class MemoryDefaults final : public Defaults {
public:
    PlistValue::Dictionary load(const std::string& domain) const override {
        std::lock_guard lock(mutex_);
        const auto found = domains_.find(domain);
        return found == domains_.end() ? PlistValue::Dictionary{} : found->second;
    }

    bool store(const std::string& domain, const PlistValue::Dictionary& values) override {
        std::lock_guard lock(mutex_);
        // Checked before the assignment, so a failed store leaves the earlier values in place.
        if (failStores) return false;
        domains_[domain] = values;
        return true;
    }

    // Atomic so that a test can switch it from any thread.
    std::atomic<bool> failStores = false;

private:
    mutable std::mutex mutex_;
    std::map<std::string, PlistValue::Dictionary> domains_;
};

}  // namespace qv
