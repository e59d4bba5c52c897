/*
 * Sends each message to the systemd journal as five fields in one sd_journal_sendv call. The
 * constructor checks once whether the journal's socket exists and builds the fixed fields, so each
 * write only builds the message field and is skipped entirely when no journal runs.
 */
#include "platform/journal/JournalLogSink.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <array>

namespace qv {

namespace {

bool journalRuns() {
    struct stat status {};
    return ::stat("/run/systemd/journal/socket", &status) == 0 && S_ISSOCK(status.st_mode);
}

std::string_view priorityField(UnifiedLogType type) {
    switch (type) {
        case UnifiedLogType::error:
            return "PRIORITY=3";
        case UnifiedLogType::info:
            return "PRIORITY=6";
        case UnifiedLogType::debug:
            return "PRIORITY=7";
    }
    // Reached only for a value outside the three enumerators; it is then sent as debug.
    return "PRIORITY=7";
}

// iovec takes a non-const pointer; the text must stay alive until the send returns, which holds
// for the members and the local messageField.
iovec field(std::string_view text) { return iovec{const_cast<char*>(text.data()), text.size()}; }

}  // namespace

JournalLogSink::JournalLogSink(std::string subsystem, std::string category)
    : subsystemField_("QV_SUBSYSTEM=" + subsystem),
      categoryField_("QV_CATEGORY=" + category),
      identifierField_("SYSLOG_IDENTIFIER=" + category),
      journalRuns_(journalRuns()) {}

bool JournalLogSink::isEnabled(UnifiedLogType) const { return journalRuns_; }

void JournalLogSink::write(UnifiedLogType type, std::string_view message) {
    if (!journalRuns_) return;
    // The message goes as one field, whatever it holds (line breaks included); it is never a format.
    const std::string messageField = "MESSAGE=" + std::string(message);
    const std::array<iovec, 5> fields{field(messageField), field(priorityField(type)), field(identifierField_),
                                      field(subsystemField_), field(categoryField_)};
    ::sd_journal_sendv(fields.data(), static_cast<int>(fields.size()));
}

}  // namespace qv
