/*
 * Tests NkLog's log files: names built from the bundle identifier, the default folder under
 * Library/Logs, and rotation of the current log to a previous one once per process. Further cases
 * cover behaviour with file logging off, a changed folder, and descriptor inheritance.
 * LogFileFixture supplies the temporary home, the screen handler, the folder and the current() and
 * previous() paths. Rotation is marked by NK_LOG_ROTATED_PID, which shouldRotate sets to this
 * process id, so tests unset or overwrite it to act as a new launch.
 */
#include "core/logging/LogFileFixture.h"
#include "core/logging/NkLog.h"
#include "core/logging/RecordingHandler.h"
#include "platform/bundle/BundleInfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::recordOf;

TEST(AppLogFileNames, ComeFromTheBundleIdentifier) {
    // Dots in the identifier become underscores before the suffix, and an empty identifier uses
    // "app".
    EXPECT_EQ(NkLog::logFileName("de.marlowen.workshop.qv", ".log"), "de_marlowen_workshop_qv.log");
    EXPECT_EQ(NkLog::logFileName("de.marlowen.workshop.qv", "-prev.log"), "de_marlowen_workshop_qv-prev.log");
    EXPECT_EQ(NkLog::logFileName("", ".log"), "app.log");
    EXPECT_EQ(NkLog::logFileName("", "-prev.log"), "app-prev.log");
}

TEST(AppLogFileNames, ProcessesWithoutSetUpLogBelowTheirFirstNameWord) {
    // The folder is the process name's first word after leading spaces. A name that is empty or
    // only spaces falls back to "App".
    EXPECT_EQ(NkLog::defaultLogFolder("/h", "qv"), "/h/Library/Logs/qv");
    EXPECT_EQ(NkLog::defaultLogFolder("/h", "Log Helper 2"), "/h/Library/Logs/Log");
    EXPECT_EQ(NkLog::defaultLogFolder("/h", " lead"), "/h/Library/Logs/lead");
    EXPECT_EQ(NkLog::defaultLogFolder("/h", ""), "/h/Library/Logs/App");
    EXPECT_EQ(NkLog::defaultLogFolder("/h", "  "), "/h/Library/Logs/App");
}

using AppLogFiles = test::LogFileFixture;

TEST_F(AppLogFiles, EachProcessRotatesOnceAndThenAppends) {
    NkLog first(home.path(), screen);
    first.openLogFile();
    EXPECT_TRUE(exists(current()));
    EXPECT_FALSE(exists(previous()));
    EXPECT_EQ(first.currentLogFilePath(), current());
    first.log(recordOf("first run"));
    // close detaches the file, so a record logged afterwards does not reach it.
    first.close();
    first.log(recordOf("after close"));
    const std::string firstRun = readFile(current());
    EXPECT_NE(firstRun.find("first run"), std::string::npos);
    EXPECT_EQ(firstRun.find("after close"), std::string::npos);

    ::unsetenv("NK_LOG_ROTATED_PID");  // as in the next launch
    // The second logger rotates on openLogFile: the first run's file becomes the previous log, and
    // an empty current log starts.
    NkLog second(home.path(), screen);
    second.openLogFile();
    EXPECT_EQ(second.readPreviousLog(), firstRun);
    EXPECT_EQ(second.readCurrentLog(), "");
    second.log(recordOf("second run"));
    // NK_LOG_ROTATED_PID already holds this process id, so opening again keeps appending to the
    // same current file.
    second.openLogFile();  // the same process again: no rotation
    second.log(recordOf("still second"));
    EXPECT_EQ(readFile(previous()), firstRun);
    const auto current = second.readCurrentLog();
    ASSERT_TRUE(current.has_value());
    EXPECT_NE(current->find("second run"), std::string::npos);
    EXPECT_NE(current->find("still second"), std::string::npos);
}

TEST_F(AppLogFiles, RotationWithoutACurrentFileDropsTheOldPreviousOne) {
    fs::create_directories(folder);
    // Only a previous log exists, and rotation with no current file must delete it rather than
    // keep a stale run.
    std::ofstream(previous()) << "older run\n";
    NkLog logger(home.path(), screen);
    // Before opening, a missing current file reads as nullopt, not as an empty string.
    EXPECT_EQ(logger.readCurrentLog(), std::nullopt);
    logger.openLogFile();
    EXPECT_FALSE(exists(previous()));
    EXPECT_EQ(logger.readPreviousLog(), std::nullopt);
    EXPECT_EQ(readFile(current()), "");
}

TEST_F(AppLogFiles, TheRotationMarkIsThisProcessId) {
    const std::string pid = std::to_string(::getpid());
    // The first call finds no mark, rotates and records this pid. The second sees its own pid and
    // declines. A pid from another process counts as no mark.
    EXPECT_TRUE(NkLog::shouldRotate());
    EXPECT_EQ(std::getenv("NK_LOG_ROTATED_PID"), pid);
    EXPECT_FALSE(NkLog::shouldRotate());
    ::setenv("NK_LOG_ROTATED_PID", "1", 1);  // inherited from the process that started this one
    EXPECT_TRUE(NkLog::shouldRotate());
    EXPECT_EQ(std::getenv("NK_LOG_ROTATED_PID"), pid);
}

TEST_F(AppLogFiles, WithFileLoggingOffNothingIsCreatedOrRotated) {
    // With file logging off, setup and log create no folder and set no rotation mark, yet the path
    // accessors still report where the files would be.
    fileLoggingEnabled = false;
    fs::remove_all(folder);
    NkLog logger(home.path(), screen);
    logger.setup();
    logger.log(recordOf("not written", LogLevels::error));
    EXPECT_FALSE(exists(folder));
    EXPECT_EQ(std::getenv("NK_LOG_ROTATED_PID"), nullptr);
    EXPECT_EQ(logger.currentLogURL(), current());
    EXPECT_EQ(logger.previousLogURL(), previous());
}

TEST_F(AppLogFiles, ANewFolderTakesEffectForNamesButNotForTheOpenFile) {
    NkLog logger(home.path(), screen);
    logger.openLogFile();
    const std::string moved = home / "moved";
    ::testing::internal::CaptureStdout();
    // setLogFolder prints a warning when a folder was already set, then creates the new folder and
    // changes the paths reported from then on.
    NkLog::setLogFolder(moved);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "!!! Log folder path already set to " + folder + " !!!\n");
    EXPECT_TRUE(fs::is_directory(moved));
    EXPECT_EQ(logger.currentLogURL(), moved + "/app.log");
    logger.log(recordOf("where am I"));
    // The file already open stays the target of log records, and nothing is written in the new
    // folder.
    EXPECT_NE(readFile(current()).find("where am I"), std::string::npos);
    EXPECT_FALSE(exists(moved + "/app.log"));
}

TEST_F(AppLogFiles, FileNamesFollowTheRunningBundle) {
    BundleInfo bundle;
    bundle.identifier = "de.marlowen.workshop.qv";
    // The override changes the identifier used for file names and is cleared at the end, so later
    // tests see the real bundle.
    BundleInfo::override(bundle);
    NkLog logger(home.path(), screen);
    EXPECT_EQ(logger.currentLogURL(), folder + "/de_marlowen_workshop_qv.log");
    EXPECT_EQ(logger.previousLogURL(), folder + "/de_marlowen_workshop_qv-prev.log");
    BundleInfo::override(std::nullopt);
}

// Programs the app starts (sandboxed ones among them) must not inherit a descriptor of its log.
TEST_F(AppLogFiles, TheOpenLogIsNotInheritedByChildPrograms) {
    NkLog logger(home.path(), screen);
    logger.openLogFile();
    int found = 0;
    // Each entry in /proc/self/fd links to what that descriptor has open. Exactly one must point
    // at the current log, and it must carry FD_CLOEXEC.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // An unreadable link yields an empty path through error and is skipped.
        if (fs::read_symlink(entry.path(), error) != current()) continue;
        const int descriptor = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
        ++found;
    }
    EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace qv
