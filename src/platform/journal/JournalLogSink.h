#pragma once

#include "platform/journal/UnifiedLogSink.h"

#include <string>

namespace qv {

// The system log on this platform: the systemd journal. Each entry carries the message, its priority
// (error 3, info 6, debug 7), SYSLOG_IDENTIFIER set to the category, and the fields QV_SUBSYSTEM and
// QV_CATEGORY. Where no journal runs, nothing is written and nothing fails.
class JournalLogSink final : public UnifiedLogSink {
public:
    // Whether a journal runs is learnt once, here.
    JournalLogSink(std::string subsystem, std::string category);

    bool isEnabled(UnifiedLogType type) const override;
    void write(UnifiedLogType type, std::string_view message) override;

private:
    const std::string subsystemField_;
    const std::string categoryField_;
    const std::string identifierField_;
    const bool journalRuns_;
};

}  // namespace qv
