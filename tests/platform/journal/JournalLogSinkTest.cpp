/*
 * Checks the systemd journal sink in two settings. Where the journal socket is absent, every log
 * type reports disabled and writes are dropped without error. Where it exists, an error entry is
 * written under a category unique to this process. That entry is then read back from the local
 * journal to compare its message, priority and subsystem fields.
 */
#include "platform/journal/JournalLogSink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace qv {
namespace {

// The journal counts as running exactly when its native socket path exists; only the result of
// stat is used, not the file status.
bool journalRuns() {
    struct stat status {};
    return ::stat("/run/systemd/journal/socket", &status) == 0;
}

TEST(JournalLogSink, WithoutAJournalNothingIsWrittenAndNothingFails) {
    if (journalRuns()) GTEST_SKIP() << "a journal runs on this machine";
    JournalLogSink sink("de.marlowen.workshop.qv", "qv");
    for (UnifiedLogType type : {UnifiedLogType::error, UnifiedLogType::info, UnifiedLogType::debug}) {
        EXPECT_FALSE(sink.isEnabled(type));
        sink.write(type, "nobody reads this");
    }
}

TEST(JournalLogSink, EntriesCarryMessagePriorityAndSubsystem) {
    if (!journalRuns()) GTEST_SKIP() << "no systemd journal runs on this machine";
    // Tagging the category with the process id keeps entries from earlier or parallel runs from
    // matching the query below.
    const std::string category = "qv-test-" + std::to_string(::getpid());
    JournalLogSink sink("de.marlowen.workshop.qv", category);
    ASSERT_TRUE(sink.isEnabled(UnifiedLogType::error));
    sink.write(UnifiedLogType::error, "two\nlines");

    sd_journal* journal = nullptr;
    ASSERT_GE(sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY), 0);
    const std::string match = "QV_CATEGORY=" + category;
    sd_journal_add_match(journal, match.data(), match.size());
    std::string message, priority, subsystem;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Delivery to the journal is asynchronous, so the loop rereads from the head and waits up to
    // 200 ms for new entries until a match appears or five seconds pass; a timeout leaves message
    // empty and fails the checks below.
    while (message.empty() && std::chrono::steady_clock::now() < deadline) {
        sd_journal_seek_head(journal);
        if (sd_journal_next(journal) > 0) {
            auto field = [&](const char* name) {
                const void* data = nullptr;
                size_t length = 0;
                if (sd_journal_get_data(journal, name, &data, &length) < 0) return std::string();
                const std::string text(static_cast<const char*>(data), length);
                // Journal data comes as NAME=value, so everything up to and including the first
                // '=' is cut off.
                return text.substr(text.find('=') + 1);
            };
            message = field("MESSAGE");
            priority = field("PRIORITY");
            subsystem = field("QV_SUBSYSTEM");
        } else {
            sd_journal_wait(journal, 200000);
        }
    }
    sd_journal_close(journal);
    // The embedded line feed must survive inside one entry rather than split it into two.
    EXPECT_EQ(message, "two\nlines");
    // Syslog priority 3 is the error level, matching UnifiedLogType::error.
    EXPECT_EQ(priority, "3");
    EXPECT_EQ(subsystem, "de.marlowen.workshop.qv");
}

}  // namespace
}  // namespace qv
