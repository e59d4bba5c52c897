/*
 * Checks SandboxRunner::launch with the sandbox helper replaced by a shell script that records its
 * arguments, working folder, environment and standard input under home/record.* and writes one
 * line to each output stream. Most tests launch the same PreparedLaunch, /bin/sh -l in a project
 * folder, wait with waitForExit, call finish and then inspect the session folder, the log and the
 * recorded files. Others swap in a missing helper, a slow helper watched by a ViolationMonitor, or
 * the real built helper, which runs only where realHelper finds it and user namespaces work.
 */
#include "core/runner/SandboxRunner.h"

#include "core/catalog/AppCatalog.h"
#include "core/runner/RunnerFixture.h"
#include "core/text/TextTrim.h"

#include <filesystem>
#include <regex>
#include <sstream>

namespace qv {
namespace {

class SandboxLaunchTest : public test::RunnerFixture {
protected:
    void SetUp() override {
        RunnerFixture::SetUp();
        project = home.mkdir("proj");
        // Records what it was started with, writes to both output streams and ends.
        const std::string record = home / "record";
        const std::string body =
            "printf '%s\\n' \"$@\" > 'R.args'\n"
            "pwd > 'R.cwd'\n"
            "/usr/bin/env > 'R.env'\n"
            "/bin/cat > 'R.stdin'\n"
            "echo out\n"
            "echo err >&2\n";
        // Each R. prefix in the script becomes the record path, so R.args is written to
        // home/record.args and so on.
        ToolPaths::override(ToolPaths::Tool::sandboxExec,
                            script("fake-sandbox-exec", std::regex_replace(body, std::regex("R\\."), record + ".")));
        // The command's own PATH is expected to reach the child unchanged.
        prepared.command = Command{"/bin/sh", {"-l"}, {{"PATH", "/custom/bin"}}};
        prepared.workDir = project;
    }

    std::vector<std::string> lines(const std::string& path) const {
        std::vector<std::string> result;
        std::istringstream in(test::readFile(path));
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    std::string project;
    PreparedLaunch prepared;
};

TEST_F(SandboxLaunchTest, ChildGetsTheHelperArgumentsEnvironmentAndStreams) {
    SessionMarkers markers;
    markers.launcher = "Work";
    markers.launcherID = "k3x9abcd";
    // No log path is given, so output goes to qv.log in the session folder; no monitor is passed.
    auto running = SandboxRunner::launch(prepared, home.path(), std::nullopt, false, markers, nullptr);
    const std::string folder = running->tempDirectory();

    // The session folder is open to its owner only, and each file in it is owner read-write.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(running->profileURL(), folder + "/profile.sb");
    EXPECT_EQ(modeOf(folder + "/profile.sb"), 0600u);
    EXPECT_EQ(test::readFile(folder + "/pid"), std::to_string(running->pid()) + "\n");
    EXPECT_EQ(test::readFile(folder + "/launcher"), "Work\n");
    EXPECT_EQ(test::readFile(folder + "/launcher-id"), "k3x9abcd\n");
    for (const char* file : {"pid", "launcher", "launcher-id", "qv.log"}) EXPECT_EQ(modeOf(folder + "/" + file), 0600u);
    EXPECT_EQ(running->logURL(), folder + "/qv.log");

    EXPECT_EQ(running->waitForExit(), 0);
    // The helper gets the profile with -f, HOME and WORK as -D definitions, then the command and
    // its arguments.
    EXPECT_EQ(lines(home / "record.args"),
              (std::vector<std::string>{"-f", folder + "/profile.sb", "-D", "HOME=" + home.path(), "-D",
                                        "WORK=" + project, "/bin/sh", "-l"}));
    EXPECT_EQ(text::trimWhitespaceAndNewlines(test::readFile(home / "record.cwd")), project);
    const auto env = lines(home / "record.env");
    for (const char* expected : {"PATH=/custom/bin", "KESTREL_SANDBOX=1", "KESTREL_LAUNCHER=Work"}) {
        EXPECT_NE(std::find(env.begin(), env.end(), expected), env.end()) << expected;
    }
    EXPECT_NE(std::find(env.begin(), env.end(), "PWD=" + project), env.end());
    // Standard input is empty: cat met end of file at once.
    EXPECT_EQ(test::readFile(home / "record.stdin"), "");
    // Both streams land in the one log, in the order the script wrote them.
    EXPECT_EQ(test::readFile(folder + "/qv.log"), "out\nerr\n");

    running->finish();
    // finish removes the session folder, and with no monitor nothing was observed.
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(running->observed().empty());
}

TEST_F(SandboxLaunchTest, GivenLogFileIsCreatedPrivateOrAppendedTo) {
    const std::string log = home / "Library/Logs/qv/new.log";
    // The missing Library/Logs/qv folders are created and the new log is private.
    auto running = SandboxRunner::launch(prepared, home.path(), log, false, SessionMarkers{}, nullptr);
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(running->waitForExit(), 0);
    // Empty markers write no launcher files.
    EXPECT_FALSE(std::filesystem::exists(running->tempDirectory() + "/launcher"));
    EXPECT_FALSE(std::filesystem::exists(running->tempDirectory() + "/launcher-id"));
    running->finish();

    const std::string existing = home.write("existing.log", "header\n");
    running = SandboxRunner::launch(prepared, home.path(), existing, false, SessionMarkers{}, nullptr);
    running->waitForExit();
    running->finish();
    // An existing log is appended to after its header, and the first log got nothing more.
    EXPECT_EQ(test::readFile(existing), "header\nout\nerr\n");
    EXPECT_EQ(test::readFile(log), "out\nerr\n");
}

TEST_F(SandboxLaunchTest, ALinkInPlaceOfTheLogIsNotWrittenThrough) {
    const std::string existing = home.write(".zshrc", "export A=1\n");
    const std::string missing = home / ".profile";
    home.mkdir("Library/Logs/qv");
    // Whether the link points at a file or at nothing, the launch must neither write through it
    // nor create its target.
    for (const std::string& target : {existing, missing}) {
        const std::string log = home / "Library/Logs/qv/abc.log";
        std::filesystem::remove(log);
        ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
        // The output then goes where this process's own goes, as for any log that cannot be opened.
        auto running = SandboxRunner::launch(prepared, home.path(), log, false, SessionMarkers{}, nullptr);
        EXPECT_EQ(running->waitForExit(), 0);
        running->finish();
        EXPECT_TRUE(std::filesystem::is_symlink(log)) << target;
    }
    EXPECT_EQ(test::readFile(existing), "export A=1\n");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SandboxLaunchTest, OnlyTheMarkerOneRefusesANestedStart) {
    // The fixture's ScopedEnv puts KESTREL_SANDBOX back after the test.
    setenv("KESTREL_SANDBOX", "1", 1);
    try {
        SandboxRunner::launch(prepared, home.path(), std::nullopt, false, SessionMarkers{}, nullptr);
        ADD_FAILURE() << "a start inside a session went ahead";
    } catch (const LaunchError& error) {
        EXPECT_EQ(error, LaunchError(LaunchError::Kind::nestedSandbox));
    }
    // The refusal comes before any session folder is made.
    EXPECT_FALSE(std::filesystem::exists(home / ".qv/sessions"));

    // Only the exact value 1 refuses; 0, true and empty start as usual.
    for (const char* value : {"0", "true", ""}) {
        setenv("KESTREL_SANDBOX", value, 1);
        auto running = SandboxRunner::launch(prepared, home.path(), std::nullopt, false, SessionMarkers{}, nullptr);
        EXPECT_EQ(running->waitForExit(), 0) << value;
        running->finish();
    }
}

TEST_F(SandboxLaunchTest, HelperThatCannotStartFailsAndLeavesTheFolderToTheSweep) {
    // No helper exists at this path, so the start fails with the errno text.
    ToolPaths::override(ToolPaths::Tool::sandboxExec, home / "no-such-helper");
    try {
        SandboxRunner::launch(prepared, home.path(), std::nullopt, false, SessionMarkers{}, nullptr);
        ADD_FAILURE() << "a missing helper started";
    } catch (const LaunchError& error) {
        EXPECT_EQ(error.kind(), LaunchError::Kind::execFailed);
        EXPECT_EQ(error.text(), "Failed to start the sandbox: No such file or directory");
    }
    // The one session folder made before the start stays behind for a later sweep.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / ".qv/sessions"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(SandboxLaunchTest, MonitorStartsBeforeTheChildAndKeepsItsDenials) {
    // The helper sleeps a second, keeping the child alive while the log tool polls for its pid.
    ToolPaths::override(ToolPaths::Tool::sandboxExec, script("slow-helper", "/bin/sleep 1\n"));
    const std::string sessions = home / ".qv/sessions";
    // A log tool that notes which sessions had a pid when it started, then reports one denial of the child.
    const std::string logTool = script(
        "log-tool", "ls '" + sessions + "' | while read s; do cat '" + sessions + "'/$s/pid; done > '" +
                        home / "seen-at-start" +
                        "' 2>/dev/null\n"
                        "echo 'Filtering the log data'\n"
                        "while :; do\n"
                        "  for f in '" +
                        sessions +
                        "'/*/pid; do\n"
                        "    if [ -s \"$f\" ]; then\n"
                        "      echo \"2026-12-14 09:05:09.123456 E  kernel[0:0] Sandbox: sh($(tr -d '\\n' < \"$f\")) "
                        "deny(1) file-read-data /h/.ssh/id_rsa\"\n"
                        "      exec sleep 30\n"
                        "    fi\n"
                        "  done\n"
                        "  sleep 0.05\n"
                        "done\n");
    ViolationMonitor::Options options;
    options.home = home.path();
    // No rule matches any path.
    options.lookup = [](const std::string&) { return std::optional<AccessRule>(); };
    options.command = LogCommand{logTool, {}};
    const auto monitor = std::make_shared<ViolationMonitor>(options);

    auto running = SandboxRunner::launch(prepared, home.path(), std::nullopt, false, SessionMarkers{}, monitor);
    EXPECT_EQ(running->observation(), monitor);
    running->waitForExit();
    running->finish();
    // Empty means no session folder held a pid when the tool started, so the monitor was running
    // before the child.
    EXPECT_EQ(test::readFile(home / "seen-at-start"), "");
    ASSERT_EQ(running->observed().size(), 1u);
    EXPECT_EQ(running->observed().front().operation, "file-read-data");
    EXPECT_EQ(running->observed().front().target, "/h/.ssh/id_rsa");
    // The denial is put down to the process name in the log line.
    EXPECT_EQ(running->observed().front().processes, (std::vector<std::string>{"sh"}));
}

TEST_F(SandboxLaunchTest, PreparedCommandRunsConfinedThroughTheRealHelper) {
    std::string why;
    const auto helper = realHelper(why);
    if (!helper) GTEST_SKIP() << why;
    ToolPaths::override(ToolPaths::Tool::sandboxExec, *helper);
    home.write(".ssh/id_rsa", "PRIVATE KEY");
    // A stale session folder of an ended process, swept by this start.
    home.write(".qv/sessions/0badf00d/pid", "2147483647\n");
    const timespec old[2] = {{time(nullptr) - 400, 0}, {time(nullptr) - 400, 0}};
    utimensat(AT_FDCWD, (home / ".qv/sessions/0badf00d").c_str(), old, 0);

    LaunchRequest request;
    request.mode = "exec";
    request.workDirs = {"~/proj"};
    // The command tries to read the key, writes f in its working folder and stays alive for a
    // second.
    request.appArgs = {"/bin/sh", "-c", "cat '" + home.path() + "/.ssh/id_rsa'; echo ok > f; sleep 1"};
    // prepare turns the request into a PreparedLaunch using the home and the full app catalog.
    const auto prepared = SandboxRunner::prepare(request, home.path(), AppCatalog::all());
    const std::string log = home / "session.log";
    auto running = SandboxRunner::launch(prepared, home.path(), log, false, SessionMarkers{}, nullptr);
    const std::string folder = running->tempDirectory();

    // Starting the launch swept the stale folder.
    EXPECT_FALSE(std::filesystem::exists(home / ".qv/sessions/0badf00d"));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/pid"), 0600u);
    EXPECT_EQ(modeOf(folder + "/profile.sb"), 0600u);
    EXPECT_EQ(running->waitForExit(), 0);
    running->finish();

    // f landing in proj shows the work folder is both the working folder and writable.
    EXPECT_EQ(test::readFile(project + "/f"), "ok\n");
    const std::string output = test::readFile(log);
    // The key's contents never reach the log, while cat's refusal does.
    EXPECT_EQ(output.find("PRIVATE KEY"), std::string::npos) << output;
    EXPECT_NE(output.find("Permission denied"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace qv
