/*
 * Tests capture, which runs an executable named by its path with the given arguments and a
 * time-out in seconds, and loginShellPATH, which reads the PATH that a login shell's startup files
 * set in a given home folder. The capture cases show that trimmed standard output comes back for
 * any exit status. They show that nothing comes back for a tool killed by a signal, output that is
 * not UTF-8, a path that cannot be run, or a tool still running or still holding its output at the
 * time-out. The login-shell fixture saves SHELL before each test and puts it back afterwards, so a
 * test's setenv does not leak into later tests.
 */
#include "core/system/SystemTool.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock cannot move the measured times.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs the script through /bin/sh -c so the cases can use redirection, traps and background jobs;
// the 10-second default is far above what any case needs, so only calls that pass a smaller value
// reach a time-out.
std::optional<std::string> shell(const std::string& script, double timeout = 10) {
    return capture("/bin/sh", {"-c", script}, timeout);
}

TEST(CaptureTest, ReturnsTrimmedOutputOfAnyExitStatusAndNothingForFailures) {
    struct Case {
        const char* what;
        std::optional<std::string> output;
        std::optional<std::string> expected;
    };
    // Each capture runs while the array is built, before any check. "$HOME" and ";" reaching
    // printf unchanged show that no shell sits between capture and the tool, and the bare name
    // "sh" failing shows the path is used as written.
    const Case cases[] = {
        {"word, two line ends, status 3", shell("printf 'word\\n\\n'; exit 3"), "word"},
        {"inner line breaks stay", shell("printf ' \\t a\\n b \\n'"), "a\n b"},
        {"no output is an empty text", shell("exit 0"), ""},
        {"standard input is the null device", capture("/bin/cat", {}, 10), ""},
        {"standard error is not captured", shell("echo err >&2; echo out"), "out"},
        {"arguments are passed as they are", capture("/usr/bin/printf", {"%s|", "a b", "$HOME", ";", "'"}, 10),
         "a b|$HOME|;|'|"},
        {"killed by a signal after printing", shell("echo partial; kill -9 $$"), std::nullopt},
        {"output that is not UTF-8", shell("printf 'ok\\377'"), std::nullopt},
        {"missing executable", capture("/nonexistent/tool", {}, 10), std::nullopt},
        {"a folder is not executable", capture("/tmp", {}, 10), std::nullopt},
        {"no search in PATH", capture("sh", {"-c", "echo found"}, 10), std::nullopt},
    };
    // The case's text is printed only when its check fails, to name it.
    for (const auto& c : cases) EXPECT_EQ(c.output, c.expected) << c.what;
}

TEST(CaptureTest, DrainsLargeOutputWhileTheToolRuns) {
    // A million bytes is far more than a pipe buffer holds, so the tool would block on writing if
    // capture read only after it exited.
    const auto output = shell("head -c 1000000 /dev/zero | tr '\\0' a");
    ASSERT_TRUE(output);
    EXPECT_EQ(output->size(), 1000000u);
}

TEST(CaptureTest, AToolStillRunningAtTheTimeOutIsTerminatedAndGivesNothing) {
    auto start = Clock::now();
    // The bounds show the call waits out the one-second time-out but returns soon after the tool
    // is stopped, not after the 30-second sleep.
    EXPECT_EQ(capture("/bin/sleep", {"30"}, 1), std::nullopt);
    EXPECT_GE(secondsSince(start), 0.9);
    EXPECT_LT(secondsSince(start), 1.9);

    // Output printed before the time-out is not used either.
    start = Clock::now();
    // exec makes sleep replace the shell, so the process that is stopped is the one holding the
    // output; "early" was already written, yet the result is still nothing.
    EXPECT_EQ(shell("echo early; exec sleep 30", 0.5), std::nullopt);
    EXPECT_LT(secondsSince(start), 1.5);
}

TEST(CaptureTest, AToolIgnoringSigtermIsKilledTwoSecondsLater) {
    const auto start = Clock::now();
    // trap '' TERM makes the shell ignore SIGTERM, so it only ends on the later kill: 0.5 s
    // time-out plus 2 s gives about 2.5 s, hence the bounds 2.4 and 4.0.
    EXPECT_EQ(shell("trap '' TERM; while :; do sleep 0.1; done", 0.5), std::nullopt);
    EXPECT_GE(secondsSince(start), 2.4);
    EXPECT_LT(secondsSince(start), 4.0);
}

TEST(CaptureTest, OutputHeldOpenOrClosedEarlyNeverBlocksPastTheTimeOut) {
    // A background child keeps the output open after the tool exited.
    auto start = Clock::now();
    // The background sleep inherits standard output, so end of output never comes even though the
    // shell itself exits at once; capture must still return by the time-out.
    EXPECT_EQ(shell("sleep 30 & echo hi", 1), std::nullopt);
    EXPECT_LT(secondsSince(start), 1.9);

    // The tool closes its output and goes on running.
    start = Clock::now();
    // exec >&- closes standard output early while the process keeps running, so end of output
    // alone does not end the wait.
    EXPECT_EQ(shell("exec >&-; exec sleep 30", 1), std::nullopt);
    EXPECT_LT(secondsSince(start), 1.9);
}

class LoginShellPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv("SHELL")) savedShell_ = value;
    }
    void TearDown() override {
        if (savedShell_) {
            ::setenv("SHELL", savedShell_->c_str(), 1);
        } else {
            ::unsetenv("SHELL");
        }
    }

    // Scratch home folder into which each test writes the shell's startup files.
    test::TempHome home_;

private:
    std::optional<std::string> savedShell_;
};

TEST_F(LoginShellPathTest, ReadsThePathTheStartupFilesSetBehindTheirOwnOutput) {
    // The echoed lines before and after the export show that loginShellPATH picks the PATH out of
    // the shell's output instead of taking the whole output.
    home_.write(".bash_profile", "echo 'noise before'\nexport PATH=/fixture/bin:/usr/bin:/bin\necho 'noise after'\n");
    ::setenv("SHELL", "/bin/bash", 1);
    EXPECT_EQ(loginShellPATH(home_.path()), "/fixture/bin:/usr/bin:/bin");
}

TEST_F(LoginShellPathTest, AShellHangingWhenInteractiveAnswersFromTheSecondAttempt) {
    // $- contains i only in an interactive shell, so the first attempt hangs in sleep until it is
    // given up, and the answer comes from the second attempt; the lower bound shows the first
    // attempt is allowed close to three seconds.
    home_.write(".bash_profile", "case $- in *i*) exec sleep 30;; esac\nexport PATH=/second/bin:/usr/bin\n");
    ::setenv("SHELL", "/bin/bash", 1);
    const auto start = Clock::now();
    EXPECT_EQ(loginShellPATH(home_.path()), "/second/bin:/usr/bin");
    EXPECT_GE(secondsSince(start), 2.9);
}

// A relative PATH gives no answer at all rather than a partial one.
TEST_F(LoginShellPathTest, APathNotBeginningWithSlashIsNoAnswer) {
    home_.write(".bash_profile", "export PATH=relative/bin\n");
    ::setenv("SHELL", "/bin/bash", 1);
    EXPECT_EQ(loginShellPATH(home_.path()), std::nullopt);
}

TEST_F(LoginShellPathTest, AShellThatDoesNotExistFallsBackToZsh) {
    // .zlogin is read by zsh login shells, so the expected PATH can only come from zsh.
    if (::access("/bin/zsh", X_OK) != 0) GTEST_SKIP() << "/bin/zsh is not installed";
    home_.write(".zlogin", "export PATH=/zsh/bin:/usr/bin\n");
    ::setenv("SHELL", "/nonexistent/shell", 1);
    EXPECT_EQ(loginShellPATH(home_.path()), "/zsh/bin:/usr/bin");
}

}  // namespace
}  // namespace qv
