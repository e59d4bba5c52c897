#pragma once

#include "core/logging/NkLog.h"
#include "core/logging/NkLogHub.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// A log file handed to the diagnostics under the name the receiver sees.
struct LogAttachment {
    std::string name;
    std::string url;

    bool operator==(const LogAttachment&) const = default;
};

// The previous run's log as crash reports carry it: its last `limit` bytes, cleaned with `Redact::clean`,
// as UTF-8; nothing when the file is missing, unreadable or empty.
std::optional<std::string> redactedLogData(std::int64_t limit, const NkLog& logger = *NkLog::shared());

// The current ("qv-app.log") and previous ("qv-app-previous.log") log files that exist and are not empty,
// after every back-end has been flushed.
std::vector<LogAttachment> logFileAttachments(const NkLog& logger = *NkLog::shared(),
                                              NkLogHandler& hub = *NkLogHub::shared());

}  // namespace qv
