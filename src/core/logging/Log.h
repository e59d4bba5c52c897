#pragma once

#include "core/logging/NkLogHandler.h"

#include <any>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace qv {

// A logger: its context and the handler that receives its records.
struct NkLogger {
    std::optional<std::string> context;
    std::shared_ptr<NkLogHandler> handler;

    // Hands one record with the call site's position straight to `handler`.
    void write(LogLevel level, std::string_view message, const std::any* extra,
               const std::source_location& where) const;
};

// The global logger. Call sites write `log.warning("could not save a launcher: " + Redact::describeError(e))`
// for failures, `log.info(text)` for information, `log.debug(text)` for details and `log.write(level, text)`
// for any other level; the source file, function and line are taken at the call site. Level 1,
// `log.error(text, LogSentryHandled{})`, is for errors the crash reporter has already sent. The message is
// complete text; the text of an error inside it is `Redact::describeError`.
class GlobalLog {
public:
    // The global logger, created on first use: the shared hub, with the shared file logger registered.
    const NkLogger& logger() const;

    void write(LogLevel level, std::string_view message,
               std::source_location where = std::source_location::current()) const {
        logger().write(level, message, nullptr, where);
    }
    // Level 1. `extra` travels with the record to the back-ends (`LogSentryHandled` marks an error the
    // crash reporter has already sent); an empty value is no extra.
    void error(std::string_view message, const std::any& extra = {},
               std::source_location where = std::source_location::current()) const {
        logger().write(LogLevels::error, message, extra.has_value() ? &extra : nullptr, where);
    }
    // Level 3: failures.
    void warning(std::string_view message, std::source_location where = std::source_location::current()) const {
        logger().write(LogLevels::warning, message, nullptr, where);
    }
    // Level 31: information.
    void info(std::string_view message, std::source_location where = std::source_location::current()) const {
        logger().write(LogLevels::info, message, nullptr, where);
    }
    // Level 127: details.
    void debug(std::string_view message, std::source_location where = std::source_location::current()) const {
        logger().write(LogLevels::debug, message, nullptr, where);
    }
};

inline constexpr GlobalLog log{};

}  // namespace qv
