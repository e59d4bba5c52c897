/*
 * Keeps a bounded in-memory breadcrumb trail and turns each captured event into one JSON report
 * file in the outbox folder. addBreadcrumb stamps the breadcrumb and appends it under the mutex,
 * trimming to trailLimit. captureEvent copies the trail through breadcrumbs(), builds a report
 * with a random id and a UTC timestamp, and writes it atomically with owner-only access, dropping
 * it when the write fails.
 */
#include "platform/crash/LocalCrashReportClient.h"

#include "platform/bundle/BundleInfo.h"
#include "platform/files/FileIO.h"
#include "platform/random/SecureRandom.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

namespace qv {

namespace {

namespace fs = std::filesystem;

// Formats to whole seconds in UTC; the string takes exactly the count strftime wrote, which is
// zero when the text does not fit.
std::string isoDate(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc));
}

nlohmann::json breadcrumbJson(const CrashBreadcrumb& breadcrumb) {
    return {{"timestamp", isoDate(breadcrumb.timestamp)},
            {"level", crashReportLevelName(breadcrumb.level)},
            {"category", breadcrumb.category},
            {"message", breadcrumb.message},
            {"data", breadcrumb.data}};
}

}  // namespace

std::string_view crashReportLevelName(CrashReportLevel level) {
    switch (level) {
        case CrashReportLevel::error:
            return "error";
        case CrashReportLevel::warning:
            return "warning";
        case CrashReportLevel::info:
            return "info";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer.
    return "info";
}

LocalCrashReportClient::LocalCrashReportClient(std::string outbox) : outbox_(std::move(outbox)) {}

std::string LocalCrashReportClient::outboxFolder(const std::string& home) {
    const std::string& identifier = BundleInfo::main().identifier;
    return home + "/Library/Application Support/" + (identifier.empty() ? QV_BUNDLE_IDENTIFIER_DEFAULT : identifier) +
           "/outbox";
}

void LocalCrashReportClient::addBreadcrumb(CrashBreadcrumb breadcrumb) {
    breadcrumb.timestamp = std::chrono::system_clock::now();
    std::lock_guard guard(mutex_);
    trail_.push_back(std::move(breadcrumb));
    while (trail_.size() > trailLimit) trail_.pop_front();
}

void LocalCrashReportClient::captureEvent(CrashEvent event) {
    const auto now = std::chrono::system_clock::now();
    // 32 characters drawn from the lowercase hex digits, used both as event_id and in the file
    // name.
    const std::string id = SecureRandom::string("0123456789abcdef", 32);
    nlohmann::json trail = nlohmann::json::array();
    // breadcrumbs() copies the trail under the lock, so the lock is not held while the JSON is
    // built or the file written.
    for (const CrashBreadcrumb& breadcrumb : breadcrumbs()) trail.push_back(breadcrumbJson(breadcrumb));
    const nlohmann::json report = {
        {"event_id", id},           {"timestamp", isoDate(now)}, {"level", crashReportLevelName(event.level)},
        {"message", event.message}, {"extra", event.extra},      {"breadcrumbs", trail}};

    std::error_code ignored;
    // Errors here are ignored; a folder that cannot be made surfaces as a failed write, which is
    // dropped below.
    fs::create_directories(outbox_, ignored);
    ::chmod(outbox_.c_str(), 0700);
    // Milliseconds since the epoch lead the file name, so names sort by capture time, e.g.
    // 1234-<id>.json.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Written whole and private (0600), so that a reader of the outbox never sees half an event; an event
    // that cannot be written is dropped, as crash reporting must not fail the caller. Invalid UTF-8 in a
    // message is replaced rather than dropping the event.
    try {
        FileIO::writeAtomically(outbox_ + "/" + std::to_string(milliseconds) + "-" + id + ".json",
                                report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                                FileIO::Access::ownerOnly);
    } catch (const std::system_error&) {
    }
}

std::vector<CrashBreadcrumb> LocalCrashReportClient::breadcrumbs() const {
    std::lock_guard guard(mutex_);
    return {trail_.begin(), trail_.end()};
}

}  // namespace qv
