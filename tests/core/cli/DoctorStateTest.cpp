/*
 * Checks how Doctor gathers one launcher's state. It reads the last session from the log, parses
 * outcome lines, and derives needsAttention and the session start. It also resolves the mode to an
 * app, judges the project folder and lists running copies. The last test spawns two real processes
 * from a fake bundle so the process scan has copies to find.
 */
#include "core/cli/Doctor.h"

#include "platform/bundle/PropertyList.h"
#include "support/TempHome.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

using Doctor::LauncherState;
using test::TempHome;

// Writes the text to a log in a throwaway home and reads it back.
std::optional<LauncherState::LastSession> lastOf(const std::string& text) {
    TempHome home;
    return Doctor::lastSession(home.write("x.log", text));
}

TEST(DoctorStateTest, LastSessionTakesTheLastHeaderAndOnlyItsOwnEndLine) {
    // A missing file, an empty one and output without any "===" header all give nothing.
    EXPECT_FALSE(Doctor::lastSession("/nonexistent/x.log"));
    EXPECT_FALSE(lastOf(""));
    EXPECT_FALSE(lastOf("output without any header\n"));

    const auto two = lastOf(
        "=== 2026-01-01 10:00:00 code /p\n--- exit 0 after 2.0s\n"
        "=== 2026-01-02 11:00:00 code /p\nbin:  x\nsome output\n");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->header, "2026-01-02 11:00:00 code /p");
    // The first session's exit line is not credited to the last session, which has no end line of
    // its own.
    EXPECT_EQ(two->outcome, Doctor::noRecordText);

    const auto failed = lastOf("=== 2026-01-02 11:00:00 code /p\nfailed: no such app\n");
    ASSERT_TRUE(failed);
    // A "failed:" line also counts as the session's end.
    EXPECT_EQ(failed->outcome, "failed: no such app");

    // The latest of several end lines counts; escapes around the marker do not hide it.
    const auto latest = lastOf("=== h\n--- exit 1 after 1.0s\n\x1b[0m--- exit 2 after 3.0s\r\nmore\n");
    ASSERT_TRUE(latest);
    // A leading escape sequence and a trailing carriage return are stripped from the end line.
    EXPECT_EQ(latest->outcome, "--- exit 2 after 3.0s");
}

TEST(DoctorStateTest, OnlyTheLast64KiBAreRead) {
    const std::string filler(70000, 'x');
    // 70000 filler bytes exceed the 65536-byte window, so a header before them is never seen.
    EXPECT_FALSE(lastOf("=== early header\n" + filler + "\n"));
    EXPECT_TRUE(lastOf(filler + "\n=== late header\n"));
}

TEST(DoctorStateTest, OutcomeLines) {
    using Outcome = LauncherState::Outcome;
    // The code may carry a sign, and the duration is taken as written after "after ". A bad or
    // empty code, a lone sign, a code too large for an int or a missing "after" part give nullopt.
    const std::vector<std::pair<std::string, std::optional<Outcome>>> cases = {
        {"--- exit 0 after 1.5s", Outcome::exited(0, "1.5s")},
        {"--- exit -15 after 2m 3s", Outcome::exited(-15, "2m 3s")},
        {"--- exit +3 after 0.1s", Outcome::exited(3, "0.1s")},
        {"failed: the app is gone", Outcome::failed("the app is gone")},
        {"--- exit x after 1.0s", std::nullopt},
        {"--- exit  after 1.0s", std::nullopt},
        {"--- exit - after 1.0s", std::nullopt},
        {"--- exit 99999999999 after 1.0s", std::nullopt},
        {"--- exit 0", std::nullopt},
        {Doctor::noRecordText, std::nullopt},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(Doctor::parseOutcome(line), expected) << line;
}

TEST(DoctorStateTest, DerivedValues) {
    LauncherState state;
    state.app = LauncherState::App::found("/usr/bin/editor");
    EXPECT_FALSE(state.needsAttention());
    EXPECT_FALSE(state.lastSessionStart());

    state.lastSession = LauncherState::LastSession{"2026-01-02   11:00:00 code /p", "--- exit 0 after 1.0s"};
    // Any recorded last session triggers attention here, even one that exited with 0.
    EXPECT_TRUE(state.needsAttention());
    // The start is the header's first two whitespace-separated words joined by one space; a
    // one-word header is returned whole.
    EXPECT_EQ(state.lastSessionStart(), "2026-01-02 11:00:00");
    state.lastSession->header = "oneword";
    EXPECT_EQ(state.lastSessionStart(), "oneword");

    LauncherState copies;
    copies.app = LauncherState::App::found("/usr/bin/editor");
    copies.running = {{10, true, true, "Work", true}};
    // A single copy running in this launcher's own session needs no attention.
    EXPECT_FALSE(copies.needsAttention());
    copies.running.push_back({11, false, true, "Other", false});
    // A second copy outside its own session does.
    EXPECT_TRUE(copies.needsAttention());

    LauncherState other = copies;
    other.running[1].knownToLaunchServices = false;
    // Equality compares running entries field by field.
    EXPECT_NE(other, copies);

    for (const auto& app : {LauncherState::App::unknownMode("nosuch"), LauncherState::App::notInstalled()}) {
        LauncherState broken;
        broken.app = app;
        EXPECT_TRUE(broken.needsAttention());
    }
}

// The fixed id ties the launcher to the log at Library/Logs/qv/abcdefgh.log.
Launcher launcherOf(const std::string& mode, std::optional<std::string> workDir = std::nullopt) {
    Launcher launcher;
    launcher.id = "abcdefgh";
    launcher.config.name = "Work";
    launcher.config.mode = mode;
    launcher.config.workDir = std::move(workDir);
    return launcher;
}

TEST(DoctorStateTest, StateOfModesAndProjectFolders) {
    TempHome home;
    for (const char* mode : {"term", "exec"}) {
        // Command modes resolve only at launch, are never probed for copies and have no project
        // folder here.
        const auto state = Doctor::state(launcherOf(mode), home.path());
        EXPECT_EQ(state.app, LauncherState::App::resolvedWhenItRuns(mode));
        EXPECT_TRUE(state.running.empty());
        EXPECT_FALSE(state.projectMissing);
    }
    EXPECT_EQ(Doctor::state(launcherOf("nosuchmode"), home.path()).app, LauncherState::App::unknownMode("nosuchmode"));

    Launcher own = launcherOf("mytool");
    own.config.app = AppDefinition{};
    own.config.app->command = "/nonexistent/tool";
    // An own definition's command is checked on disk: a missing one is not installed, while
    // /bin/sh is found.
    EXPECT_EQ(Doctor::state(own, home.path()).app, LauncherState::App::notInstalled());
    own.config.app->command = "/bin/sh";
    const auto tool = Doctor::state(own, home.path());
    EXPECT_EQ(tool.app.kind, LauncherState::App::Kind::found);
    EXPECT_TRUE(tool.running.empty()) << "command line tools are never probed for copies";

    home.mkdir("proj");
    home.write("file", "x");
    std::filesystem::create_directory_symlink(home / "proj", home / "link");
    // A symlink to a folder counts as present; a plain file or a missing path counts as missing.
    const std::vector<std::pair<std::string, bool>> folders = {
        {home / "proj", false},
        {home / "link", false},
        {home / "file", true},
        {home / "gone", true},
        // A stored "~" form is examined as launches expand it.
        {"~/proj", false},
        {"~/gone", true},
    };
    for (const auto& [folder, missing] : folders)
        EXPECT_EQ(Doctor::state(launcherOf("term", folder), home.path()).projectMissing, missing) << folder;
}

TEST(DoctorStateTest, StateReadsTheLastSessionOfTheLaunchersLog) {
    TempHome home;
    home.write("Library/Logs/qv/abcdefgh.log", "=== 2026-01-02 11:00:00 term /tmp\n--- exit 0 after 4.2s\n");
    const auto state = Doctor::state(launcherOf("term"), home.path());
    ASSERT_TRUE(state.lastSession);
    EXPECT_EQ(state.lastOutcome(), LauncherState::Outcome::exited(0, "4.2s"));
}

TEST(DoctorStateTest, RunningCopiesOfAnAppAreListedByPidWithWhereTheyRunFrom) {
    TempHome home;
    const std::string bundle = home.mkdir("Applications/Editor.app");
    home.write("Applications/Editor.app/Contents/Info.plist",
               PropertyList::toXml(PlistValue::Dictionary{{"CFBundleIdentifier", std::string("com.example.editor")},
                                                          {"CFBundleExecutable", std::string("editor")}}));
    const std::string executable = bundle + "/Contents/MacOS/editor";
    std::filesystem::create_directories(bundle + "/Contents/MacOS");
    // A copy of sleep serves as the bundle's executable, so spawned processes run from inside the
    // bundle.
    std::filesystem::copy_file("/bin/sleep", executable);

    Launcher launcher = launcherOf("editor-app");
    launcher.config.app = AppDefinition{};
    launcher.config.app->path = executable;
    launcher.config.app->bundle = "com.example.editor";
    // Before anything is spawned, no copies are listed.
    EXPECT_TRUE(Doctor::state(launcher, home.path()).running.empty());

    std::vector<pid_t> pids;
    for (int i = 0; i < 2; ++i) {
        std::string path = executable;
        std::string seconds = "30";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv, environ), 0);
        pids.push_back(pid);
    }
    // The state is taken while both copies run; they are killed and reaped before any assertion
    // can stop the test.
    const auto state = Doctor::state(launcher, home.path());
    for (const pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(state.app, LauncherState::App::found(executable));
    ASSERT_EQ(state.running.size(), 2u);
    // Copies are listed in ascending pid order.
    EXPECT_LT(state.running[0].pid, state.running[1].pid);
    for (const auto& copy : state.running) {
        EXPECT_TRUE(copy.knownToLaunchServices);
        EXPECT_FALSE(copy.confined);
        EXPECT_FALSE(copy.session);
        EXPECT_FALSE(copy.isOwnSession);
    }
    EXPECT_TRUE(state.needsAttention()) << "copies outside this launcher's own session";
}

}  // namespace
}  // namespace qv
