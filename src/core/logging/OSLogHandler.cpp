/*
 * Maps each record's level to a system log type with `typeFor` and passes only the message to the
 * sink, and only when the sink reports that type as enabled. `forApp` builds the journal sink from
 * `subsystem()` and the category "qv".
 */
#include "core/logging/OSLogHandler.h"

#include "platform/bundle/BundleInfo.h"
#include "platform/journal/JournalLogSink.h"

namespace qv {

namespace {

// Levels are matched by number, so any value not listed, such as 0 or anything above 31, becomes a
// debug entry.
UnifiedLogType typeFor(LogLevel level) {
    switch (level) {
        case 1:
        case 3:
        case 7:
            return UnifiedLogType::error;
        case 15:
        case 31:
            return UnifiedLogType::info;
        default:
            return UnifiedLogType::debug;
    }
}

}  // namespace

std::shared_ptr<OSLogHandler> OSLogHandler::forApp() {
    return std::make_shared<OSLogHandler>(std::make_shared<JournalLogSink>(subsystem(), "qv"));
}

std::string OSLogHandler::subsystem() {
    const std::string& identifier = BundleInfo::main().identifier;
    // This identifier is used only when the bundle has no identifier of its own.
    return identifier.empty() ? "de.marlowen.workshop.qv" : identifier;
}

void OSLogHandler::log(const LogRecord& record) {
    const UnifiedLogType type = typeFor(record.level);
    if (logger_->isEnabled(type)) logger_->write(type, record.message);
}

}  // namespace qv
