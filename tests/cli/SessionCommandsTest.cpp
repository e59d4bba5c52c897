// The built qv binary on a temporary home with the real sandbox: run, dry and the launch of a stored launcher.
#include "QvProcess.h"
#include "QvProjectTest.h"

#include "core/store/Launcher.h"
#include "support/KernelAudit.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

using test::QvResult;
using test::readFile;
using test::runQv;
using test::TempHome;

// Adds nothing to the shared fixture, so every test below starts from its own empty temporary home
// that holds only ~/proj.
class SessionCommandsTest : public test::QvProjectTest {};

// qv reports its own status, not the child's. A child that exits 0 gives 0, and a child that exits
// 3 gives 70. An unknown mode and a missing project folder both give 66 and print a "qv: " message
// on standard error.
TEST_F(SessionCommandsTest, RunStatusesNeverPassTheChildsOwn) {
    EXPECT_EQ(runQv({"run", "exec", "~/proj", "--", "/bin/true"}, home.path()).status, 0);
    EXPECT_EQ(runQv({"run", "exec", "~/proj", "--", "/bin/sh", "-c", "exit 3"}, home.path()).status, 70);

    // With KESTREL_SANDBOX set to 1 in the environment, the same /bin/true run ends with 70 and a
    // "qv: " message instead of 0.
    const QvResult inside =
        runQv({"run", "exec", "~/proj", "--", "/bin/true"}, home.path(), "", {{"KESTREL_SANDBOX", "1"}});
    EXPECT_EQ(inside.status, 70);
    EXPECT_TRUE(inside.err.starts_with("qv: ")) << inside.err;

    const QvResult unknownMode = runQv({"run", "no-such-mode-anywhere"}, home.path());
    EXPECT_EQ(unknownMode.status, 66);
    EXPECT_TRUE(unknownMode.err.starts_with("qv: ")) << unknownMode.err;
    EXPECT_EQ(runQv({"run", "exec", "missing-folder", "--", "/bin/true"}, home.path()).status, 66);

    // A run leaves its rules snapshot behind, private to the user.
    EXPECT_TRUE(std::filesystem::exists(home / "Library/Logs/qv/run-exec.rules"));
}

// ~/proj is writable, so "ran" gets "done\n". The redirect still creates "copy", but cat cannot
// read ~/.ssh/id_rsa, so the file stays empty. The shell exits 0 because its last command, the
// echo, succeeded.
TEST_F(SessionCommandsTest, RunHandsTheSandboxedProgramOnlyWhatThePolicyOpens) {
    home.write(".ssh/id_rsa", "secret\n");
    const std::string script = "cat \"$HOME/.ssh/id_rsa\" > \"$HOME/proj/copy\"; echo done > \"$HOME/proj/ran\"";
    EXPECT_EQ(runQv({"run", "exec", "~/proj", "--", "/bin/sh", "-c", script}, home.path()).status, 0);
    EXPECT_EQ(readFile(home / "proj/ran"), "done\n");
    EXPECT_EQ(readFile(home / "proj/copy"), "");
}

// Three dry forms: the tree, which ends in a legend line; --rules --sbpl placed before "--", which
// prints a profile containing "(deny default)"; and --rules placed after "--" with no command,
// which still prints the rules text. The rules snapshot that run leaves behind is absent here,
// because this home is fresh and dry writes none.
TEST_F(SessionCommandsTest, DryOutputs) {
    const QvResult tree = runQv({"dry", "exec", "~/proj", "--", "true"}, home.path());
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_TRUE(tree.out.ends_with("\n\n[rw] read-write   [ro] read-only   [--] denied\n")) << tree.out;
    EXPECT_NE(tree.out.find("── [rw] proj/  (read-write)\n"), std::string::npos) << tree.out;

    const QvResult profile = runQv({"dry", "exec", "~/proj", "--rules", "--sbpl", "--", "true"}, home.path());
    EXPECT_EQ(profile.status, 0);
    EXPECT_NE(profile.out.find("(deny default)"), std::string::npos) << profile.out;

    const QvResult rules = runQv({"dry", "exec", "~/proj", "--", "--rules"}, home.path());
    EXPECT_EQ(rules.status, 0);
    EXPECT_TRUE(rules.out.starts_with("# What this launcher may touch")) << rules.out;
    EXPECT_NE(rules.out.find("\nRW: ~/proj\n"), std::string::npos) << rules.out;
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Logs/qv/run-exec.rules")) << "dry writes no file";
}

// Each path read from standard input is answered with a tab-separated line: the mode, the absolute
// path and the folder whose rule matched. The comment line and the empty line get no answer, so
// the first reply is for ~/proj/a. A relative "proj" comes back as home/proj. Each reply must
// arrive while standard input is still open, within the timeout.
TEST_F(SessionCommandsTest, ClassifyAnswersEachLineAsSoonAsItIsRead) {
    test::QvConversation dry({"dry", "exec", "~/proj", "--classify", "--", "true"}, home.path());
    dry.write("# comment\n\n~/proj/a\n");
    EXPECT_EQ(dry.readLine(std::chrono::seconds(20)), "rw\t" + home / "proj/a" + "\t" + home / "proj");
    dry.write("proj\n");
    EXPECT_EQ(dry.readLine(std::chrono::seconds(20)), "rw\t" + home / "proj" + "\t" + home / "proj");
    EXPECT_EQ(dry.finish(), 0);
}

// The test is skipped, with the reason enable() returns, when kernel audit events cannot be turned
// on. ls /home fails, so the status is 70. The summary goes to standard output, starts with an
// empty line and lists the denied read once. A run with no denials prints nothing and keeps status
// 0.
TEST_F(SessionCommandsTest, ObservedRunPrintsTheDenialSummary) {
    test::KernelAudit audit;
    if (const auto reason = audit.enable(); !reason.empty()) GTEST_SKIP() << reason;
    // The folder of user homes is closed to every session, and reading it is a denial the kernel reports.
    const QvResult result =
        runQv({"run", "exec", "~/proj", "--observe", "--", "/bin/sh", "-c", "ls /home"}, home.path());
    EXPECT_EQ(result.status, 70);
    EXPECT_TRUE(result.out.starts_with("\nqv: ")) << result.out;
    EXPECT_NE(result.out.find(" denied accesses, "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n      1x  file-read-data          /home\n"), std::string::npos) << result.out;

    const QvResult quiet = runQv({"run", "exec", "~/proj", "--observe", "--", "/bin/true"}, home.path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "") << "nothing is printed when nothing was denied";
}

// script(1) gives qv a terminal: -q runs quietly, -e passes on the child's exit status, -f flushes
// output, -c names the command, and the typescript goes to /dev/null. The shell reads the line
// from standard input, writes inside-1 into ~/proj/mark and exits. The log then holds a header,
// the mode and folder, a note that output went to the terminal, and the exit line.
TEST_F(SessionCommandsTest, StoredTerminalLauncherRunsInThisTerminalAndLogsItsEnd) {
    if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
    const QvResult created = runQv({"create-launcher", "term", "~/proj", "--name", "Shell"}, home.path());
    ASSERT_EQ(created.status, 0) << created.err;
    // front() needs at least one launcher. The home had none before create-launcher, so this is
    // the one just created.
    const auto launcher = Launcher::loadAll(home.path()).front();
    const std::string alias = *launcher.config.alias;

    auto environment = test::baseEnvironment(home.path());
    const QvResult session =
        test::runProgram("/usr/bin/script", {"-qefc", test::qvBinary() + " " + alias, "/dev/null"}, environment,
                         "echo inside-$KESTREL_SANDBOX > \"$HOME/proj/mark\"; exit\n", home.path());
    EXPECT_EQ(session.status, 0) << session.out;
    EXPECT_EQ(readFile(home / "proj/mark"), "inside-1\n");
    const std::string log = readFile(Launcher::logURL(launcher.id, home.path()));
    EXPECT_TRUE(log.starts_with("=== ")) << log;
    EXPECT_NE(log.find(" term " + home / "proj" + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\noutput goes to the terminal, not to this file\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n--- exit 0 after "), std::string::npos) << log;
}

// A launcher whose own app definition starts the given program in place, as an app.
Launcher appLauncher(const TempHome& home, const std::string& program) {
    // config.alias is never set here, yet the tests dereference it on the returned Launcher, so
    // save fills it in. The returned value, not this config, supplies the alias and id used below.
    LauncherConfig config;
    config.name = "Quick";
    config.mode = "quick-app";
    config.app = AppDefinition{};
    config.app->path = program;
    return Launcher::save(config, std::nullopt, home.path(), {});
}

// /bin/true exits 0, but because the app ends at once, qv returns 70 with a "quit after" message
// that points to qv doctor. The log keeps the real "exit 0" and has no terminal note, unlike the
// term launcher above.
TEST_F(SessionCommandsTest, AppThatEndsAtOnceIsAQuickExitOrAFailure) {
    if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
    const Launcher quick = appLauncher(home, "/bin/true");
    const QvResult session =
        test::runProgram("/usr/bin/script", {"-qefc", test::qvBinary() + " launch " + *quick.config.alias, "/dev/null"},
                         test::baseEnvironment(home.path()), "", home.path());
    EXPECT_EQ(session.status, 70);
    EXPECT_NE(session.out.find("qv: \"Quick\" quit after "), std::string::npos) << session.out;
    EXPECT_NE(session.out.find("\"qv doctor " + *quick.config.alias + "\" says which copies are running."),
              std::string::npos)
        << session.out;
    const std::string log = readFile(Launcher::logURL(quick.id, home.path()));
    EXPECT_TRUE(log.starts_with("=== ")) << log;
    EXPECT_EQ(log.find("output goes to the terminal"), std::string::npos) << log;
    EXPECT_NE(log.find("\n--- exit 0 after "), std::string::npos) << log;

    // From the Dock (no terminal): the status of a failing app is in the log, never the command's own.
    const Launcher failing = appLauncher(home, "/bin/false");
    // Without a terminal the command still returns 70, and the app's own exit 1 from /bin/false is
    // found only in its log.
    EXPECT_EQ(runQv({"launch", "--id", failing.id}, home.path()).status, 70);
    EXPECT_NE(readFile(Launcher::logURL(failing.id, home.path())).find("\n--- exit 1 after "), std::string::npos);
}

}  // namespace
}  // namespace qv
