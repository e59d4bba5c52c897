/*
 * Gathers log files for diagnostics. redactedLogData reads and cleans the tail of the previous
 * run's log. logFileAttachments flushes the hub so the files on disk are current, then keeps the
 * ones that exist and have content.
 */
#include "core/logging/LogAttachments.h"

#include "core/files/FileKit.h"
#include "core/logging/Redact.h"

#include <sys/stat.h>

namespace qv {

std::optional<std::string> redactedLogData(std::int64_t limit, const NkLog& logger) {
    const auto text = FileKit::readTail(logger.previousLogURL(), limit);
    if (!text || text->empty()) return std::nullopt;
    return Redact::clean(*text);
}

std::vector<LogAttachment> logFileAttachments(const NkLog& logger, NkLogHandler& hub) {
    hub.flush();
    std::vector<LogAttachment> attachments;
    for (LogAttachment entry : {LogAttachment{"qv-app.log", logger.currentLogURL()},
                                LogAttachment{"qv-app-previous.log", logger.previousLogURL()}}) {
        struct stat status {};
        // A file that cannot be stat'ed is skipped just like an empty one.
        if (::stat(entry.url.c_str(), &status) != 0 || status.st_size == 0) continue;
        attachments.push_back(std::move(entry));
    }
    return attachments;
}

}  // namespace qv
