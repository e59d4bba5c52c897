/*
 * Builds log records from the call site's position and hands each one to a single handler. It also
 * creates the process-wide logger on first use, registering the shared file logger with the shared
 * hub.
 */
#include "core/logging/Log.h"

#include "core/logging/NkLog.h"
#include "core/logging/NkLogHub.h"

namespace qv {

void NkLogger::write(LogLevel level, std::string_view message, const std::any* extra,
                     const std::source_location& where) const {
    // A logger without a handler drops its records.
    if (!handler) return;
    LogRecord record;
    record.level = level;
    record.file = where.file_name();
    record.function = where.function_name();
    record.line = where.line();
    if (context) record.context = std::string_view(*context);
    record.message = message;
    record.extra = extra;
    handler->log(record);
}

const NkLogger& GlobalLog::logger() const {
    // This initialiser runs once, on the first logging call from any thread, so the file logger is
    // added to the hub only once.
    static const NkLogger global = [] {
        const auto& hub = NkLogHub::shared();
        hub->add(NkLog::shared());
        return NkLogger{std::nullopt, hub};
    }();
    return global;
}

}  // namespace qv
