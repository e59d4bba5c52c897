/*
 * Tests for reading the observation log back. They cover splitting text into sessions at header
 * lines, reading entry lines and footers, and placing entry times against the session start across
 * midnight and clock changes. They also cover reading damaged text as far as it is sound, and
 * folding entries across sessions into records per operation and target. The fixture pins a time
 * zone with daylight saving, so the clock-change cases give the same results on any machine.
 */
#include "core/observe/ObservationLog.h"

#include <gtest/gtest.h>

#include "ScopedTimeZone.h"

namespace qv {
namespace {

using ObservationLog::Entry;
using ObservationLog::Session;

// Converts a local wall-clock time to a Date in the fixture's zone, assuming that time exists.
Date at(const WallTime& wall) {
    LocalCalendar calendar;
    return *calendar.date(wall);
}

class ObservationLogTest : public ::testing::Test {
protected:
    // Lives as long as each test, so at() and the parser resolve local times in the same zone.
    test::ScopedTimeZone zone_{"Europe/Berlin"};
};

TEST_F(ObservationLogTest, ReadsTheWorkedExample) {
    // The "~" in the entry is expanded with the home folder given as the second argument.
    auto sessions = ObservationLog::parse(
        "=== 2025-03-03 09:05:07 Editor (code)\n"
        "09:05:09  file-read-data  ~/Documents/a.txt  [Editor]\n"
        "--- 3 denied accesses, 1 distinct targets\n"
        "\n",
        "/Users/ann");
    ASSERT_EQ(sessions.size(), 1u);
    // The total comes from the footer (3), not from the single entry that was read.
    EXPECT_EQ(sessions[0],
              (Session{at({2025, 3, 3, 9, 5, 7}),
                       "Editor",
                       "code",
                       {Entry{at({2025, 3, 3, 9, 5, 9}), "file-read-data", "/Users/ann/Documents/a.txt", "Editor"}},
                       3}));
}

TEST_F(ObservationLogTest, TotalsFollowTheLastFooterOrTheEntries) {
    auto sessions = ObservationLog::parse(
        "09:00:00  file-read-data  /before  [x]\n"
        "--- 9 denied accesses, 1 distinct targets\n"
        "=== 2025-03-03 09:00:00 A (code)\n"
        "09:00:01  file-read-data  /a  [x]\n"
        "09:00:02  file-read-data  /b  [x]\n"
        "=== 2025-03-03 10:00:00 B (term)\n"
        "10:00:01  file-read-data  /c  [x]\n"
        "--- 0 denied accesses, 0 distinct targets\n"
        "=== 2025-03-03 11:00:00 C (exec)\n"
        "11:00:01  file-read-data  /d  [x]\n"
        "--- 5 denied accesses, 1 distinct targets\n"
        "11:00:02  file-read-data  /e  [x]\n"
        "--- 7 denied accesses, 2 distinct targets\n",
        "/home/ann");
    // The entry and footer before the first header are dropped, so only A, B and C form sessions.
    ASSERT_EQ(sessions.size(), 3u);
    // Lines before the first header belong to no session.
    EXPECT_EQ(sessions[0].name, "A");
    // A has no footer, so its total is its two entries.
    EXPECT_EQ(sessions[0].total, 2);
    // B's footer says 0, but the expected total is its one entry.
    EXPECT_EQ(sessions[1].total, 1);
    // Entries after a footer stay in its session, and a later footer replaces the number.
    EXPECT_EQ(sessions[2].entries.size(), 2u);
    // C's first footer said 5; the later footer's 7 replaces it.
    EXPECT_EQ(sessions[2].total, 7);
}

TEST_F(ObservationLogTest, RecognisesHeadersStrictly) {
    auto header = ObservationLog::parseHeader("=== 2025-03-03 09:05:07 My (old) app (code)");
    ASSERT_TRUE(header);
    // The name may contain parentheses; only the last parenthesised word is taken as the mode.
    EXPECT_EQ(header->name, "My (old) app");
    EXPECT_EQ(header->mode, "code");
    EXPECT_EQ(header->started, at({2025, 3, 3, 9, 5, 7}));
    // Rejected cases: an impossible date, Feb 29 in a non-leap year, hour 24, a two-word mode, a
    // missing mode and a short marker.
    for (const char* line : {"=== 2025-13-45 10:00:00 Editor (code)", "=== 2025-02-29 10:00:00 Editor (code)",
                             "=== 2025-03-03 24:00:00 Editor (code)", "=== 2025-03-03 09:05:07 Editor (two words)",
                             "=== 2025-03-03 09:05:07 Editor", "== 2025-03-03 09:05:07 Editor (code)",
                             // Digits of another script match the pattern but are no date.
                             "=== \u0662\u0660\u0662\u0665-03-03 09:05:07 Editor (code)"}) {
        EXPECT_FALSE(ObservationLog::parseHeader(line)) << line;
    }
    // 2024 is a leap year, so its Feb 29 is accepted.
    EXPECT_TRUE(ObservationLog::parseHeader("=== 2024-02-29 10:00:00 Editor (code)"));
}

TEST_F(ObservationLogTest, AHeaderThatDoesNotParseOpensNoSession) {
    auto sessions = ObservationLog::parse(
        "=== 2025-03-03 09:00:00 A (code)\n"
        "=== 2025-13-45 10:00:00 Broken (code)\n"
        "10:00:01  file-read-data  /x  [p]\n",
        "/home/ann");
    // The broken header opens nothing, so the entry after it stays in session A.
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_EQ(sessions[0].entries.size(), 1u);
    EXPECT_EQ(sessions[0].entries[0].target, "/x");
    // With no valid header before it, the entry belongs to no session and nothing is returned.
    EXPECT_TRUE(ObservationLog::parse("=== 2025-13-45 10:00:00 Broken (code)\n10:00:01  op  /x  [p]\n", "/h").empty());
}

TEST_F(ObservationLogTest, ReadsFootersAndTheirLimits) {
    EXPECT_EQ(ObservationLog::parseFooter("--- 3 denied accesses, 1 distinct targets"), 3);
    // The distinct-targets part is optional.
    EXPECT_EQ(ObservationLog::parseFooter("--- 12 denied accesses"), 12);
    // A number too large to hold is rejected rather than wrapped.
    EXPECT_FALSE(ObservationLog::parseFooter("--- 99999999999999999999 denied accesses"));
    EXPECT_FALSE(ObservationLog::parseFooter("--- x denied accesses"));
    // The marker must start the line.
    EXPECT_FALSE(ObservationLog::parseFooter(" --- 3 denied accesses"));
}

TEST_F(ObservationLogTest, EntryTargetsAndFieldSeparators) {
    auto sessions = ObservationLog::parse(
        "=== 2025-03-03 09:00:00 A (code)\n"
        "09:00:01  file-read-data  ~  [a]\n"
        "09:00:02  file-read-data  /Users/ann/./p//q/  [b]\n"
        "09:00:03  user-preference-write  com.apple.dock  [c]\n"
        "09:00:04 file-read-data  /one/blank  [d]\n"
        "09:00:05  file-read-data  /a  [b]  [c]  [e]\n",
        "/Users/ann");
    ASSERT_EQ(sessions.size(), 1u);
    const auto& entries = sessions[0].entries;
    // Five entry lines give four entries: the line with a single space after the time is not read.
    ASSERT_EQ(entries.size(), 4u);
    // A lone "~" becomes the home folder itself.
    EXPECT_EQ(entries[0].target, "/Users/ann");
    // "." parts, doubled slashes and the trailing slash are removed.
    EXPECT_EQ(entries[1].target, "/Users/ann/p/q");
    EXPECT_EQ(entries[2].target, "com.apple.dock");
    // The target ends at the first two blanks and "[" that leave a bracketed rest.
    EXPECT_EQ(entries[3].target, "/a");
    // The process runs from that "[" to the line's last "]", so it keeps the inner brackets.
    EXPECT_EQ(entries[3].process, "b]  [c]  [e");
}

TEST_F(ObservationLogTest, EntryDates) {
    Session session{at({2025, 3, 3, 23, 50, 0}), "A", "code", {}, 0};
    // The entry takes the session's date when its time is not before the start.
    EXPECT_EQ(ObservationLog::entryDate("23:55:10", session), at({2025, 3, 3, 23, 55, 10}));
    // A time exactly at the start stays on the same day.
    EXPECT_EQ(ObservationLog::entryDate("23:50:00", session), at({2025, 3, 3, 23, 50, 0}));
    // A session that runs past midnight: the entry lies on the next day, never before the start.
    EXPECT_EQ(ObservationLog::entryDate("00:10:00", session), at({2025, 3, 4, 0, 10, 0}));
    Session endOfYear{at({2025, 12, 31, 23, 0, 0}), "A", "code", {}, 0};
    // Moving to the next day also carries over into the next year.
    EXPECT_EQ(ObservationLog::entryDate("01:00:00", endOfYear), at({2026, 1, 1, 1, 0, 0}));
    // Rejected: too few or too many fields, non-digits, hour 25 and an empty string.
    for (const char* bad : {"12:00", "12:00:00:00", "aa:00:00", "25:00:00", ""}) {
        EXPECT_FALSE(ObservationLog::entryDate(bad, session)) << bad;
    }
    // Runs of colons are read as single separators, and 12:30:15 before the 23:50 start puts the
    // entry on the next day.
    EXPECT_EQ(ObservationLog::entryDate("::12:::30::15", session), at({2025, 3, 4, 12, 30, 15}));

    // On the day clocks go forward, 02:30 does not exist: it moves to the next time that does.
    Session spring{at({2025, 3, 30, 1, 0, 0}), "A", "code", {}, 0};
    // This zone moves from 02:00 to 03:00 on this day, so 02:30 resolves to 03:00.
    EXPECT_EQ(ObservationLog::entryDate("02:30:00", spring), at({2025, 3, 30, 3, 0, 0}));
    // On the day they go back, 02:30 happens twice: the first one counts.
    Session autumn{at({2025, 10, 26, 1, 0, 0}), "A", "code", {}, 0};
    auto repeated = ObservationLog::entryDate("02:30:00", autumn);
    ASSERT_TRUE(repeated);
    // Starting at 01:00, the first 02:30 is 90 minutes later; the repeated one would be 150.
    EXPECT_EQ(*repeated - autumn.started, std::chrono::minutes(90));
}

TEST_F(ObservationLogTest, ReadsDamagedLogsAsFarAsTheyAreSound) {
    // Lines end in several ways, some with CR LF and others with separators other than \n, and
    // some lines carry invalid UTF-8 bytes.
    std::string text =
        "=== 2025-03-03 09:00:00 A (code)\r\n"
        "09:00:01  file-read-data  /a  [p]\r\n"
        "09:00:02  file-read-data  /b\xff\xfe  [p]\n"
        "\xc3\x28 garbage \x80\n"
        "09:00:03  file-read-data  /c  [p]\xe2\x80\xa8"
        "=== 2025-03-04 10:00:00 B (term)\x0c"
        "10:00:01  file-read-data  /d  [p]\xc2\x85"
        "=== 2025-03-05 11:00:00 C (exec)\v"
        "11:00:01  file-read-data  /e  [p";
    auto sessions = ObservationLog::parse(text, "/home/ann");
    ASSERT_EQ(sessions.size(), 3u);
    // The lines with invalid bytes are dropped, while /a and /c around them are kept.
    ASSERT_EQ(sessions[0].entries.size(), 2u);
    EXPECT_EQ(sessions[0].entries[0].target, "/a");
    EXPECT_EQ(sessions[0].entries[1].target, "/c");
    // The separators without \n still split lines, so B's header and its /d entry are found.
    ASSERT_EQ(sessions[1].entries.size(), 1u);
    EXPECT_EQ(sessions[1].entries[0].target, "/d");
    // The truncated last line is dropped; its session stays.
    EXPECT_TRUE(sessions[2].entries.empty());
    EXPECT_EQ(sessions[2].name, "C");

    // Text that is empty or holds only blank lines yields no sessions.
    EXPECT_TRUE(ObservationLog::parse("", "/h").empty());
    EXPECT_TRUE(ObservationLog::parse("\n\n\r\n", "/h").empty());
}

TEST_F(ObservationLogTest, FoldsEntriesAcrossSessions) {
    auto sessions = ObservationLog::parse(
        "=== 2025-03-03 09:00:00 A (code)\n"
        "09:00:01  file-read-data  /x  [Editor]\n"
        "09:00:02  file-write-data  /x  [Editor]\n"
        "=== 2025-03-04 09:00:00 A (code)\n"
        "09:00:05  file-read-data  /x  [git]\n"
        "09:00:06  file-read-data  /x  [Editor]\n"
        "09:00:07  file-read-data  /y  [git]\n",
        "/home/ann");
    // Entries are folded by operation and target across all sessions.
    auto records = ObservationLog::accesses(sessions);
    ASSERT_EQ(records.size(), 3u);
    // /x was read three times, by Editor and git. First comes from the first day and last from the
    // second.
    EXPECT_EQ(records[0],
              (ObservedAccess{
                  "file-read-data", "/x", 3, {"Editor", "git"}, at({2025, 3, 3, 9, 0, 1}), at({2025, 3, 4, 9, 0, 6})}));
    // Equal counts: the later `last` first.
    EXPECT_EQ(records[1].target, "/y");
    // Both remaining records have a count of 1; /y has the later last time, so the write to /x
    // comes last.
    EXPECT_EQ(records[2].operation, "file-write-data");
}

}  // namespace
}  // namespace qv
