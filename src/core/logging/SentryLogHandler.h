#pragma once

#include "core/logging/NkLogHandler.h"
#include "platform/crash/CrashReportClient.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv {

// Passed as the extra value of an error record (`log.error(text, LogSentryHandled{})`) when the crash
// reporter has already sent that error, so that no second event is made of it.
struct LogSentryHandled {};

// Turns log records into the crash-report trail: levels 1 to 31 become breadcrumbs (category "log", data
// "origin" = "<file:line>") with their message cleaned by `Redact::clean`; errors also become events of
// their own, at most one every 5 seconds, captured on a background thread so that logging never waits.
class SentryLogHandler final : public NkLogHandler {
public:
    using Clock = std::chrono::system_clock;

    explicit SentryLogHandler(std::shared_ptr<CrashReportClient> client);
    ~SentryLogHandler() override;
    SentryLogHandler(const SentryLogHandler&) = delete;
    SentryLogHandler& operator=(const SentryLogHandler&) = delete;

    void log(const LogRecord& record) override;
    // Waits until the events handed over so far are captured.
    void flush() override;

    // Whether an event may be sent at `date` (5 s or more after the last one let through); records the date
    // when it may.
    bool shouldSendEvent(Clock::time_point date);
    // Builds and captures one error event.
    void sendEvent(const std::string& message, const std::string& origin);

private:
    void runEvents(std::stop_token stop);

    const std::shared_ptr<CrashReportClient> client_;

    std::mutex lock_;  // guards lastEventTime_ only
    std::optional<Clock::time_point> lastEventTime_;

    std::mutex queueMutex_;
    std::condition_variable_any queueChanged_;
    std::deque<std::pair<std::string, std::string>> pendingEvents_;  // message, origin
    bool sending_ = false;
    std::jthread eventThread_;
};

}  // namespace qv
