#pragma once

#include "core/logging/LogLevel.h"

#include <any>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

// One log record as every back-end receives it. The texts are only valid during the call.
struct LogRecord {
    LogLevel level = LogLevels::info;
    // Full path of the call site's source file, and the calling function's name, as the compiler gives them.
    std::string_view file;
    std::string_view function;
    std::int64_t line = 0;
    // The logger's context; absent for the global logger.
    std::optional<std::string_view> context;
    // The complete text of the record.
    std::string_view message;
    // A value of any type attached by the caller (such as `LogSentryHandled`); null for ordinary records.
    const std::any* extra = nullptr;
};

// A log back-end. Handlers are shared objects compared by identity and are called from any thread at once.
class NkLogHandler {
public:
    virtual ~NkLogHandler() = default;
    virtual void log(const LogRecord& record) = 0;
    // Pushes buffered output to its destination.
    virtual void flush() = 0;
};

}  // namespace qv
