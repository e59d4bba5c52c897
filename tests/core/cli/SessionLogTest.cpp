/*
 * Tests the session log: appending to a per-launcher log file, the duration and exit-trailer
 * formats, the header built from a prepared launch and its config, and the age of the current
 * process. Appends create missing folders and give new files owner-only permissions. They add a
 * line break only when the file lacks a final one, and leave links, pipes and folders in the log's
 * place untouched.
 */
#include "core/cli/SessionLog.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qv {
namespace {

using test::readFile;
using test::TempHome;

TEST(SessionLogTest, AppendingCreatesFolderAndPrivateFileWithTextAlone) {
    TempHome home;
    const std::string log = home / "Library/Logs/qv/abc.log";
    // Neither Library/Logs/qv nor the file exists yet, so appendLog must create the folders
    // itself.
    Headless::appendLog("=== first\n", log);
    EXPECT_EQ(readFile(log), "=== first\n");
    struct stat status {};
    ASSERT_EQ(::stat(log.c_str(), &status), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(SessionLogTest, AppendingStartsOnAFreshLineOnlyWhenNeeded) {
    TempHome home;
    const std::string cut = home.write("cut.log", "program output without end");
    // The existing text has no final newline, so a "\n" is put in before the trailer.
    Headless::appendLog("--- exit 0 after 1.0s\n", cut);
    EXPECT_EQ(readFile(cut), "program output without end\n--- exit 0 after 1.0s\n");

    const std::string whole = home.write("whole.log", "line\n");
    // This file already ends in "\n", so nothing is added in between.
    Headless::appendLog("next\n", whole);
    EXPECT_EQ(readFile(whole), "line\nnext\n");
}

TEST(SessionLogTest, AppendingToWhatCannotBeOpenedChangesNothing) {
    TempHome home;
    // A folder where the log should be: it cannot be opened for writing, whoever runs the test.
    const std::string log = home.mkdir("Library/Logs/qv/abc.log");
    // The append returns quietly without throwing and leaves the folder empty.
    Headless::appendLog("more\n", log);
    EXPECT_TRUE(std::filesystem::is_directory(log));
    EXPECT_TRUE(std::filesystem::is_empty(log));
}

TEST(SessionLogTest, AppendingNeverFollowsALinkOrFeedsAPipePutInPlaceOfTheLog) {
    TempHome home;
    const std::string target = home.write(".zshrc", "export A=1\n");
    const std::string log = home / "Library/Logs/qv/abc.log";
    home.mkdir("Library/Logs/qv");
    // The log path is a symbolic link to another file in the home folder, and the append must not
    // write through it.
    ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
    Headless::appendLog("failed: touch $HOME/x\n", log);
    EXPECT_EQ(readFile(target), "export A=1\n");

    const std::string fifo = home / "Library/Logs/qv/fifo.log";
    // Opening a FIFO with no reader for writing would normally block, so merely reaching the end
    // of the test shows the append does not wait on it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Headless::appendLog("=== header\n", fifo);  // returns at once, writes nothing
}

TEST(SessionLogTest, DurationsAndEndLines) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.4, "0.4s"},   {12.0, "12.0s"},  {59.94, "59.9s"},   {59.96, "60.0s"},
        {60.0, "1m 0s"}, {75.0, "1m 15s"}, {3600.9, "60m 0s"}, {7627.0, "127m 7s"},
    };
    // Below 60 seconds, one decimal is shown with rounding, so 59.96 becomes 60.0s. From 60 on,
    // the format is whole minutes and seconds with the seconds cut off, so 3600.9 gives 60m 0s,
    // and minutes never roll over into hours.
    for (const auto& [seconds, text] : cases) EXPECT_EQ(Headless::formatDuration(seconds), text) << seconds;
    EXPECT_EQ(Headless::exitTrailer(0, 12.34), "--- exit 0 after 12.3s\n");
    // 75 is read as seconds and gives 1m 15s. A negative status such as -15 is printed as it is.
    EXPECT_EQ(Headless::exitTrailer(70, 75), "--- exit 70 after 1m 15s\n");
    EXPECT_EQ(Headless::exitTrailer(-15, 1.5), "--- exit -15 after 1.5s\n");
}

// Three allowed, one hidden and two read-only paths give the counts on the policy line of the
// header.
PreparedLaunch preparedApp() {
    PreparedLaunch prepared;
    prepared.workDir = "/home/ann/site";
    prepared.command.bin = "/usr/bin/editor";
    prepared.command.args = {"--new-window", "/home/ann/site"};
    prepared.policy.allowedPaths = {"/a", "/b", "/c"};
    prepared.policy.hiddenPaths = {"/h"};
    prepared.policy.readOnlyDirs = {"/r1", "/r2"};
    return prepared;
}

TEST(SessionLogTest, PlainHeaderHasFiveLinesOrFourWithoutProcessAge) {
    LauncherConfig config;
    config.mode = "code";
    // The expected stamp is formatted here in local time with the same pattern, so the test holds
    // in any time zone.
    const std::time_t when = 1700000000;
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    // A process age of 0.25 seconds is printed as 0.2s on the last line.
    const std::string withAge = Headless::sessionBanner(preparedApp(), config, false, when, 0.25);
    EXPECT_EQ(withAge, std::string("=== ") + stamp +
                           " code /home/ann/site\n"
                           "bin:  /usr/bin/editor\n"
                           "args: --new-window /home/ann/site\n"
                           "policy: 3 opened, 1 hidden, 2 read-only\n"
                           "prepared in 0.2s\n");
    // Without a process age, the "prepared in" line is left out, leaving four lines.
    const std::string withoutAge = Headless::sessionBanner(preparedApp(), config, false, when, std::nullopt);
    EXPECT_EQ(std::count(withoutAge.begin(), withoutAge.end(), '\n'), 4);
}

TEST(SessionLogTest, OptionalHeaderLinesInOrder) {
    PreparedLaunch prepared = preparedApp();
    // Env entries are printed sorted by name in byte order, so upper-case ALPHA precedes Mid and
    // ZED. Values with spaces are not quoted.
    prepared.command.env = {{"ZED", "1"}, {"ALPHA", "x y"}, {"Mid", "2"}};
    prepared.nestedSandboxWarning = "Editor has its own sandbox";
    prepared.policy.dangerousOverrides = {"~/.ssh"};
    prepared.policy.ineffectiveOverrides = {"/Volumes/Stick"};
    prepared.policy.unwritableOverrides = {"~/.zshrc"};
    LauncherConfig config;
    config.mode = "claude";
    config.observe = true;

    // True here adds the line saying output goes to the terminal, and observe adds its own line.
    // The warnings follow in fixed order: nested sandbox, dangerous, ineffective, then unwritable
    // overrides.
    const std::string header = Headless::sessionBanner(prepared, config, true, 0, std::nullopt);
    const std::string tail = header.substr(header.find("env:"));
    EXPECT_EQ(tail,
              "env:  ALPHA=x y Mid=2 ZED=1\n"
              "output goes to the terminal, not to this file\n"
              "observing denied accesses\n"
              "warning: Editor has its own sandbox\n"
              "warning: ~/.qvignore exposes protected path ~/.ssh\n"
              "warning: rule has no effect, /Volumes and other users' folders stay closed: /Volumes/Stick\n"
              "warning: rule cannot open this for writing, QV keeps it write-protected: ~/.zshrc\n");
}

TEST(SessionLogTest, ProcessAgeOfThisProcessIsSmallAndNotNegative) {
    // The bounds are loose: the age must be known, not negative, and under an hour.
    const auto age = Headless::processAge();
    ASSERT_TRUE(age.has_value());
    EXPECT_GE(*age, 0.0);
    EXPECT_LT(*age, 3600.0);
}

}  // namespace
}  // namespace qv
