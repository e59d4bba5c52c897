/*
 * Turns log records into crash-report breadcrumbs and, for unflagged errors, rate-limited events.
 * log builds and adds the breadcrumb itself and only queues events under queueMutex_. A jthread
 * started in the constructor takes them off the queue and captures them. flush waits until the
 * queue is empty and no capture is running, which the destructor does before stopping the thread.
 */
#include "core/logging/SentryLogHandler.h"

#include "core/logging/LogLineFormat.h"
#include "core/logging/Redact.h"

#include <any>

namespace qv {

namespace {

// Only these five values are reported; for any other level log returns at once, with no breadcrumb
// and no event.
std::optional<CrashReportLevel> breadcrumbLevel(LogLevel level) {
    switch (level) {
        case 1:
            return CrashReportLevel::error;
        case 3:
        case 7:
            return CrashReportLevel::warning;
        case 15:
        case 31:
            return CrashReportLevel::info;
        default:
            return std::nullopt;
    }
}

}  // namespace

// eventThread_ is declared after the queue members the thread uses, so they exist when it starts
// and outlive its join on destruction.
SentryLogHandler::SentryLogHandler(std::shared_ptr<CrashReportClient> client)
    : client_(std::move(client)), eventThread_([this](std::stop_token stop) { runEvents(stop); }) {}

SentryLogHandler::~SentryLogHandler() {
    flush();
    eventThread_.request_stop();
}

void SentryLogHandler::log(const LogRecord& record) {
    const auto level = breadcrumbLevel(record.level);
    if (!level) return;
    const std::string message = Redact::clean(record.message);
    const std::string origin =
        "<" + std::string(LogLineFormat::fileName(record.file)) + ":" + std::to_string(record.line) + ">";

    CrashBreadcrumb breadcrumb;
    breadcrumb.level = *level;
    breadcrumb.category = "log";
    breadcrumb.message = message;
    breadcrumb.data["origin"] = origin;
    client_->addBreadcrumb(std::move(breadcrumb));

    if (record.level != LogLevels::error) return;
    if (record.extra != nullptr && record.extra->type() == typeid(LogSentryHandled)) return;
    if (!shouldSendEvent(Clock::now())) return;
    {
        std::lock_guard guard(queueMutex_);
        pendingEvents_.emplace_back(message, origin);
    }
    queueChanged_.notify_all();
}

void SentryLogHandler::flush() {
    std::unique_lock guard(queueMutex_);
    queueChanged_.wait(guard, [this] { return pendingEvents_.empty() && !sending_; });
}

bool SentryLogHandler::shouldSendEvent(Clock::time_point date) {
    std::lock_guard guard(lock_);
    // A date before the last event (the clock set back) counts as too soon.
    if (lastEventTime_ && date - *lastEventTime_ < std::chrono::milliseconds(5000)) return false;
    lastEventTime_ = date;
    return true;
}

void SentryLogHandler::sendEvent(const std::string& message, const std::string& origin) {
    CrashEvent event;
    event.level = CrashReportLevel::error;
    event.message = message;
    event.extra["origin"] = origin;
    client_->captureEvent(std::move(event));
}

void SentryLogHandler::runEvents(std::stop_token stop) {
    std::unique_lock guard(queueMutex_);
    // Once stop is requested, the wait returns whether events remain, so the loop still drains the
    // queue before the thread ends. The lock is released during each capture so log can enqueue
    // meanwhile, and sending_ keeps flush waiting for that capture.
    while (queueChanged_.wait(guard, stop, [this] { return !pendingEvents_.empty(); })) {
        const auto [message, origin] = std::move(pendingEvents_.front());
        pendingEvents_.pop_front();
        sending_ = true;
        guard.unlock();
        sendEvent(message, origin);
        guard.lock();
        sending_ = false;
        queueChanged_.notify_all();
    }
}

}  // namespace qv
