/*
 * Covers the helpers used when a launcher is started. It checks which ids may name an entry in the
 * launcher store, how a running copy of the app is described and warned about, and how a stored
 * launcher config becomes a launch request. It also checks what the failure and quick-exit
 * messages contain, using log files written into a scratch home folder.
 */
#include "core/cli/LaunchCommand.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::TempHome;

TEST(LaunchCommandTest, IdsThatCouldLeaveTheStoreAreNoIds) {
    // Refused are the empty id, the bare components "." and "..", anything with a slash, and a
    // string with an embedded NUL. The NUL string is built with an explicit length of 5 so the NUL
    // survives.
    const std::vector<std::string> refused = {"", ".", "..", "../../etc", "a/b", std::string("ab\0cd", 5)};
    for (const auto& id : refused) EXPECT_FALSE(Headless::isPlausibleID(id)) << id;
    // "..." and a leading "-" pass, so only exact dot components are rejected, not dots in
    // general.
    for (const std::string id : {"k2m4n6p8", "...", "-x", "a.b"}) EXPECT_TRUE(Headless::isPlausibleID(id)) << id;
}

TEST(LaunchCommandTest, RunningCopyTexts) {
    SandboxRunner::RunningInstance copy;
    copy.name = "Editor";
    copy.pid = 412;
    // A default RunningInstance reads as unsandboxed and unknown to LaunchServices, and the pid is
    // shown once set.
    EXPECT_EQ(Headless::describe(copy), "Editor, pid 412, unsandboxed, not known to LaunchServices");
    EXPECT_EQ(Headless::runningCopyQuestion(copy),
              "\"Editor\" is already running.\n\nThe new window would open in the EXISTING, unsandboxed instance - "
              "the sandbox would NOT apply.\n\nQuit the app first, then start this launcher again.");
    // Once confined, the description drops the pid and says "in a sandbox". The question speaks of
    // an earlier qv session and prints "?" where the pid would be, even in the kill hint.
    copy.confined = true;
    copy.pid.reset();
    EXPECT_EQ(Headless::describe(copy), "Editor, in a sandbox, not known to LaunchServices");
    EXPECT_TRUE(Headless::runningCopyQuestion(copy).starts_with(
        "\"Editor\" is already running in an earlier qv session (pid ?).\n\nThe new window would open in THAT"));
    EXPECT_TRUE(
        Headless::runningCopyQuestion(copy).ends_with("Quit it first: \"kill ?\" in a terminal, or close all "
                                                      "its windows."));
    // Being known to LaunchServices brings back the plain "already running" wording, even for a
    // confined copy.
    copy.knownToLaunchServices = true;
    EXPECT_EQ(Headless::describe(copy), "Editor, in a sandbox, known to LaunchServices");
    EXPECT_TRUE(Headless::runningCopyQuestion(copy).starts_with("\"Editor\" is already running.\n"));
}

TEST(LaunchCommandTest, LaunchRequestFollowsTheCurrentFolderOnlyWhenAskedTo) {
    LauncherConfig config;
    config.mode = "code";
    config.workDir = "~/work/site";
    config.appArgs = {"--new"};
    config.rules = std::vector<std::string>{"stored"};
    config.network = "local";

    // Without the current-directory flag, the stored workDir is used as written with "~"
    // unexpanded. With no rules argument, the stored rules apply.
    auto request = Headless::launchRequest(config, "/home/u/x", std::nullopt);
    EXPECT_EQ(request.workDirs, std::vector<std::string>{"~/work/site"});
    EXPECT_EQ(request.rules, std::vector<std::string>{"stored"});
    EXPECT_EQ(request.appArgs, std::vector<std::string>{"--new"});
    EXPECT_EQ(request.openWithOtherApps, true);
    EXPECT_EQ(request.network, "local");

    config.currentDirectory = true;
    // With currentDirectory set, the given folder replaces the stored workDir, and rules passed in
    // replace the stored ones.
    request = Headless::launchRequest(config, "/home/u/x", std::vector<std::string>{"given"});
    EXPECT_EQ(request.workDirs, std::vector<std::string>{"/home/u/x"});
    EXPECT_EQ(request.rules, std::vector<std::string>{"given"});
    // When no current folder is known, the stored workDir is the fallback even though
    // currentDirectory is set.
    EXPECT_EQ(Headless::launchRequest(config, std::nullopt, std::nullopt).workDirs,
              std::vector<std::string>{"~/work/site"});

    config.workDir.reset();
    config.currentDirectory.reset();
    // With neither a stored folder nor the flag, the request has no work directories at all; the
    // current folder is not used.
    EXPECT_TRUE(Headless::launchRequest(config, "/home/u/x", std::nullopt).workDirs.empty());
}

TEST(LaunchCommandTest, FailureAndQuickExitTexts) {
    TempHome home;
    // A missing log gives "(no log)" in place of the excerpt, and the path is still named.
    EXPECT_EQ(Headless::failureText(2, home / "none.log"),
              "Launch failed (exit 2).\n\n(no log)\n\nLog: " + home / "none.log");

    std::string log;
    // Fourteen lines, each ending in an SGR reset escape that must not reach the excerpt.
    for (int i = 1; i <= 14; ++i) log += "line " + std::to_string(i) + "\x1b[0m\n";
    const std::string path = home.write("x.log", log);
    // The last twelve pieces after splitting at line breaks: lines 4 to 14 and the empty piece after the last.
    std::string excerpt;
    for (int i = 4; i <= 14; ++i) excerpt += "line " + std::to_string(i) + "\n";
    // The excerpt's final "\n" plus the empty last piece make the blank line before "Log:".
    EXPECT_EQ(Headless::failureText(2, path), "Launch failed (exit 2).\n\n" + excerpt + "\n\nLog: " + path);

    Launcher launcher;
    launcher.id = "abcdefgh";
    launcher.config.name = "Editor";
    // 3.0 seconds shows as "3.0s". With no alias set, the doctor hint names the launcher by its
    // id.
    const std::string text = Headless::quickExitText(launcher, 3.0, "/l.log");
    EXPECT_TRUE(text.starts_with("\"Editor\" quit after 3.0s without opening a window.\n\nAnother copy")) << text;
    EXPECT_NE(text.find("\"qv doctor abcdefgh\" says which copies are running.\n\nLog: /l.log"), std::string::npos);
    launcher.config.alias = "ed";
    // Once an alias is set, it takes the id's place in the doctor hint.
    EXPECT_NE(Headless::quickExitText(launcher, 3.0, "/l.log").find("\"qv doctor ed\""), std::string::npos);
}

}  // namespace
}  // namespace qv
