/*
 * Tests for the denied-access log writer. They cover the header, entry and footer line formats and
 * how the home folder is shown as "~". They also check that header dates stay readable by the
 * observation log reader in any default locale. Finally they check how append creates and extends
 * files and leaves a symbolic link alone. A fixed time zone pins the wall-clock results, and each
 * file test runs in its own temporary home.
 */
#include "core/observe/DeniedLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <filesystem>

#include "ScopedTimeZone.h"
#include "core/observe/ObservationLog.h"
#include "support/TempHome.h"

namespace qv {
namespace {

// Converts a local wall-clock time to a Date in the current zone, assuming that time exists.
Date at(const WallTime& wall) {
    LocalCalendar calendar;
    return *calendar.date(wall);
}

// Keeps only the permission bits (07777), so file-type bits never enter a comparison.
mode_t permissions(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(DeniedLogTest, WritesHeaderEntryAndFooterLines) {
    test::ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(DeniedLog::headerLine(at({2025, 3, 3, 9, 5, 7}), "Editor", "code"),
              "=== 2025-03-03 09:05:07 Editor (code)\n");

    // The sub-second part of the time is not shown in the entry line, which prints only hours,
    // minutes and seconds.
    Violation violation{at({2025, 3, 3, 9, 5, 9, 123456}), "P", 4711, "file-read-data",
                        "/Users/ann/Documents/a.txt",      1};
    EXPECT_EQ(DeniedLog::entryLine(violation, "/Users/ann"), "09:05:09  file-read-data  ~/Documents/a.txt  [P]\n");

    std::vector<ObservedAccess> records(2);
    records[0].count = 3;
    records[1].count = 1;
    // The footer sums the counts (3 + 1 = 4) and reports one distinct target per record (2).
    EXPECT_EQ(DeniedLog::footerText(records), "--- 4 denied accesses, 2 distinct targets\n\n");
    // With no records, no footer is written at all.
    EXPECT_EQ(DeniedLog::footerText({}), "");
}

TEST(DeniedLogTest, ShowsTheHomeFolderAsTilde) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/Users/ann", "~"},          {"/Users/ann/.ssh/id_rsa", "~/.ssh/id_rsa"}, {"/Users/anna/x", "/Users/anna/x"},
        {"/etc/hosts", "/etc/hosts"}, {"com.apple.dock", "com.apple.dock"},
    };
    for (const auto& [target, shown] : cases) EXPECT_EQ(DeniedLog::shownTarget(target, "/Users/ann"), shown) << target;
}

TEST(DeniedLogTest, DatesStayGregorianWithLatinDigitsInAnyLocale) {
    test::ScopedTimeZone zone("Asia/Bangkok");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale previous = icu::Locale::getDefault();
    // Thai defaults to the Buddhist calendar (year 2568) and Arabic to other digits.
    for (const char* locale : {"th_TH", "ar_EG", "fa_IR"}) {
        icu::Locale::setDefault(icu::Locale(locale), status);
        Date started = at({2025, 3, 3, 23, 50, 0});
        std::string header = DeniedLog::headerLine(started, "Editor", "code");
        EXPECT_EQ(header, "=== 2025-03-03 23:50:00 Editor (code)\n") << locale;
        // The header minus its newline must parse back to the exact same Date, whatever the
        // locale.
        auto parsed = ObservationLog::parseHeader(header.substr(0, header.size() - 1));
        ASSERT_TRUE(parsed) << locale;
        EXPECT_EQ(parsed->started, started) << locale;
    }
    // Restores the default locale so later tests see the one they started with.
    icu::Locale::setDefault(previous, status);
}

TEST(DeniedLogTest, AppendCreatesAPrivateFileAndKeepsExistingPermissions) {
    test::TempHome home;
    std::string log = home / "Library/Logs/qv/abc.denied.log";
    // The parent folders do not exist yet, and the first append must create them along with the
    // file.
    DeniedLog::append(log, "one\n");
    DeniedLog::append(log, "two\n");
    EXPECT_EQ(test::readFile(log), "one\ntwo\n");
    // A newly created log is readable and writable by its owner only.
    EXPECT_EQ(permissions(log), 0600);

    std::string shared = home.write("shared.log", "x\n");
    ::chmod(shared.c_str(), 0644);
    DeniedLog::append(shared, "y\n");
    EXPECT_EQ(test::readFile(shared), "x\ny\n");
    EXPECT_EQ(permissions(shared), 0644);
}

TEST(DeniedLogTest, AppendNeverWritesThroughALinkPutInPlaceOfTheLog) {
    test::TempHome home;
    const std::string existing = home.write(".zshrc", "export A=1\n");
    const std::string missing = home / ".profile";
    home.mkdir("Library/Logs/qv");
    // Both cases are covered: a link to a file that exists and a link to one that does not.
    for (const std::string& target : {existing, missing}) {
        const std::string log = home / "Library/Logs/qv/abc.denied.log";
        // Removes the previous round's link, so symlink can create a fresh one at the same path.
        std::filesystem::remove(log);
        ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
        DeniedLog::append(log, "=== planted\n");
        EXPECT_TRUE(std::filesystem::is_symlink(log)) << target;
    }
    EXPECT_EQ(test::readFile(existing), "export A=1\n");
    // Append must not write into the existing target or create the missing one, and the link
    // itself stays in place.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace qv
