/*
 * Tests how SandboxRunner runs a launch inside a terminal. It writes a per-session shell script
 * that records its pid, exports the markers and command environment, changes folder, writes the
 * sandbox profile through a here-document and then execs the sandbox helper. The script is opened
 * in a terminal, and the session folder is cleaned up once the shell ends. The tests compare the
 * script text exactly, run it with /bin/sh against a recording helper, drive a fake terminal kept
 * in the source tree, and check the error texts for missing or failing terminals.
 * ToolPaths::override swaps in the helper each test uses.
 */
#include "core/catalog/AppCatalog.h"
#include "core/policy/PolicyProfile.h"
#include "core/runner/ActiveSessions.h"
#include "core/runner/RunnerFixture.h"
#include "core/runner/SandboxRunner.h"
#include "core/runner/SessionRegistry.h"

#include <filesystem>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;

// Polls `condition` every 50 ms for up to `limit`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
    // The steady clock is used so changes to the wall clock cannot stretch or cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return condition();
}

class TerminalSessionTest : public test::RunnerFixture {
protected:
    std::string fakeTerminal() const { return std::string(QV_SOURCE_DIR) + "/tests/platform/terminal/fake-terminal"; }
    std::vector<std::string> sessionFolders() const {
        std::vector<std::string> folders;
        std::error_code error;
        // The error_code overload means a missing sessions folder gives an empty list instead of
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator(home / ".qv/sessions", error)) {
            folders.push_back(entry.path().string());
        }
        return folders;
    }
};

TEST_F(TerminalSessionTest, HereDocumentMarkerAvoidsProfileLines) {
    // When no line equals QV_PROFILE, that marker is used as is.
    EXPECT_EQ(SandboxRunner::hereDocumentMarker("(version 1)\n(deny default)\n"), "QV_PROFILE");
    // A profile line exactly equal to the marker would end the here-document early, so an
    // underscore is appended.
    EXPECT_EQ(SandboxRunner::hereDocumentMarker("a\nQV_PROFILE\nb"), "QV_PROFILE_");
    // Underscores keep being added until no line matches. Here both QV_PROFILE and QV_PROFILE_ are
    // taken, which gives QV_PROFILE__.
    EXPECT_EQ(SandboxRunner::hereDocumentMarker("QV_PROFILE_\nQV_PROFILE\n"), "QV_PROFILE__");
    // Only whole-line matches count, so "; QV_PROFILE" and "QV_PROFILE " with its trailing space
    // leave the default in place.
    EXPECT_EQ(SandboxRunner::hereDocumentMarker("; QV_PROFILE\nQV_PROFILE \n"), "QV_PROFILE");

    // The quoted marker stops the shell from expanding anything in the body, and "|| exit 1" stops
    // the script if the profile cannot be written. The body loses its trailing newline, so both
    // inputs below give the same three parts.
    const std::vector<std::string> expected = {"cat > '/h/s/profile.sb' <<'QV_PROFILE' || exit 1",
                                               "(version 1)\n(deny default)", "QV_PROFILE"};
    EXPECT_EQ(SandboxRunner::hereDocument("(version 1)\n(deny default)\n", "/h/s/profile.sb"), expected);
    EXPECT_EQ(SandboxRunner::hereDocument("(version 1)\n(deny default)", "/h/s/profile.sb"), expected);
}

TEST_F(TerminalSessionTest, ScriptTextIsExact) {
    PreparedLaunch prepared;
    prepared.workDir = "/Users/ann/it's here";
    // A_KEY and ZED are exported in sorted order. "BAD KEY; rm -rf ~" and "1X" are not valid shell
    // names and are left out. The empty argument is still passed, as ''.
    prepared.command = Command{"/usr/local/bin/claude",
                               {"--model", "o'k", ""},
                               {{"ZED", "last"}, {"A_KEY", "$HOME `x`"}, {"BAD KEY; rm -rf ~", "x"}, {"1X", "y"}}};
    SessionMarkers markers;
    markers.launcher = "Ann's Work";
    markers.launcherID = "k3x9abcd";
    markers.rulesPath = "/Users/ann/Library/Logs/qv/k3x9abcd.rules";
    markers.roots = {"/Users/ann/notes"};

    // The expected profile text always ends in a newline.
    std::string profile = sbpl(prepared.policy);
    if (profile.back() != '\n') profile += "\n";
    // The pid is written first, and exec keeps that pid, so the pid file names the sandboxed
    // process. umask 077 comes before the profile is written, so the profile is 0600.
    // KESTREL_LAUNCHER is exported but launcherID is not. HOME and WORK reach the helper as -D
    // parameters.
    const std::string expected =
        "#!/bin/sh\n"
        "# Written by QV for one session. Closing this window ends it.\n"
        "echo $$ > '/Users/ann/.qv/sessions/0a1b2c3d/pid'\n"
        "export KESTREL_SANDBOX=1\n"
        "export KESTREL_LAUNCHER='Ann'\\''s Work'\n"
        "export KESTREL_ROOTS='/Users/ann/notes'\n"
        "export KESTREL_RULES='/Users/ann/Library/Logs/qv/k3x9abcd.rules'\n"
        "export A_KEY='$HOME `x`'\n"
        "export ZED='last'\n"
        "cd '/Users/ann/it'\\''s here' || exit 1\n"
        "unset OLDPWD\n"
        "umask 077\n"
        "cat > '/Users/ann/.qv/sessions/0a1b2c3d/profile.sb' <<'QV_PROFILE' || exit 1\n" +
        profile +
        "QV_PROFILE\n"
        "exec '/usr/bin/sandbox-exec' -f '/Users/ann/.qv/sessions/0a1b2c3d/profile.sb' -D HOME='/Users/ann' "
        "-D WORK='/Users/ann/it'\\''s here' '/usr/local/bin/claude' '--model' 'o'\\''k' ''\n";
    EXPECT_EQ(SandboxRunner::sessionScript(prepared, "/Users/ann", "/Users/ann/.qv/sessions/0a1b2c3d/profile.sb",
                                           "/Users/ann/.qv/sessions/0a1b2c3d/pid", markers, "/usr/bin/sandbox-exec"),
              expected);

    // Without markers only the sandbox flag is exported.
    const std::string bare = SandboxRunner::sessionScript(PreparedLaunch{}, "/h", "/h/p.sb", "/h/pid", {}, "/x");
    EXPECT_NE(bare.find("export KESTREL_SANDBOX=1\ncd ''"), std::string::npos) << bare;
}

TEST_F(TerminalSessionTest, ScriptRunsTheHelperWithUnchangedNames) {
    // The folder name holds an apostrophe, double quotes and $x, to test that they survive
    // quoting.
    const std::string project = home.mkdir("it's \"here\" $x");
    const std::string record = home / "record";
    // The helper stands in for sandbox-exec and records its folder and each argument on its own
    // line.
    const std::string helper =
        script("helper", "pwd > '" + record + ".cwd'\nprintf '%s\\n' \"$@\" > '" + record + ".args'\n");
    const std::string folder = home.mkdir("session");
    PreparedLaunch prepared;
    prepared.workDir = project;
    prepared.command = Command{"/bin/echo", {"a b", "it's"}, {}};
    home.write("session/session.command", SandboxRunner::sessionScript(prepared, home.path(), folder + "/profile.sb",
                                                                       folder + "/pid", {}, helper));
    // The script runs directly under /bin/sh, with no terminal involved.
    ASSERT_EQ(std::system(("/bin/sh '" + folder + "/session.command'").c_str()), 0);

    EXPECT_EQ(test::readFile(record + ".cwd"), project + "\n");
    // "a b" arrives as one argument and "it's" keeps its apostrophe.
    EXPECT_EQ(test::readFile(record + ".args"), "-f\n" + folder + "/profile.sb\n-D\nHOME=" + home.path() +
                                                    "\n-D\nWORK=" + project + "\n/bin/echo\na b\nit's\n");
    std::string profile = sbpl(prepared.policy);
    if (profile.back() != '\n') profile += "\n";
    EXPECT_EQ(test::readFile(folder + "/profile.sb"), profile);
    // The profile is 0600 because of the script's umask 077.
    EXPECT_EQ(modeOf(folder + "/profile.sb"), 0600u);
    // The script's echo $$ has left a parseable pid.
    EXPECT_TRUE(SessionRegistry::readPid(folder + "/pid").has_value());
}

TEST_F(TerminalSessionTest, ShellInAFakeTerminalIsRegisteredAndCleanedUpWhenKilled) {
    std::string why;
    // realHelper gives the real sandbox helper's path, or fills `why` when there is none.
    const auto helper = realHelper(why);
    if (!helper) GTEST_SKIP() << why;
    ToolPaths::override(ToolPaths::Tool::sandboxExec, *helper);
    home.mkdir("proj");
    LaunchRequest request;
    request.mode = "term";
    request.workDirs = {"~/proj"};
    // SHELL=/bin/sh is set only while prepare runs and is undone when the lambda returns.
    const auto prepared = [&] {
        const test::ScopedEnv shell("SHELL", "/bin/sh");
        return SandboxRunner::prepare(request, home.path(), AppCatalog::all());
    }();
    SessionMarkers markers;
    markers.launcher = "Work";
    markers.launcherID = "k3x9abcd";

    // This call returns without waiting for the shell, unlike the waiting test below.
    SandboxRunner::launchInTerminal(prepared, home.path(), fakeTerminal(), markers, nullptr, false);
    const auto folders = sessionFolders();
    // Exactly one session folder is created.
    ASSERT_EQ(folders.size(), 1u);
    const std::string folder = folders.front();
    // The script must be executable by its owner only, and the launcher file must be owner-only.
    EXPECT_EQ(modeOf(folder + "/session.command"), 0700u);
    EXPECT_EQ(modeOf(folder + "/launcher"), 0600u);

    std::optional<int32_t> pid;
    // The pid appears only once the fake terminal has run the script, so the test polls for up to
    // 10 s.
    ASSERT_TRUE(eventually([&] { return (pid = SessionRegistry::readPid(folder + "/pid")).has_value(); }, 10s));
    EXPECT_EQ(modeOf(folder + "/pid"), 0600u);
    std::map<int32_t, SessionRegistry::Entry> live;
    ASSERT_TRUE(eventually([&] { return (live = SessionRegistry::live(home.path())).contains(*pid); }, 5s));
    EXPECT_EQ(live.at(*pid), (SessionRegistry::Entry{"Work", "k3x9abcd"}));
    // ActiveSessions::list joins the launcher names with the pid-to-launcher-id map into one row
    // per session.
    const auto rows = ActiveSessions::list(SessionRegistry::launchers(home.path()), {{*pid, "k3x9abcd"}}, {}, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front(), (ActiveSession{*pid, "Work", "k3x9abcd", std::nullopt, false}));
    EXPECT_TRUE(std::filesystem::exists(folder + "/profile.sb"));

    // SIGKILL gives the script no chance to clean up, so the folder must be removed from
    // SandboxRunner's side within 2 s.
    ASSERT_EQ(kill(*pid, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(folder); }, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 2s);
}

TEST_F(TerminalSessionTest, WaitingReturnsWhenTheShellHasEnded) {
    ToolPaths::override(ToolPaths::Tool::sandboxExec, script("helper", "sleep 1\n"));
    PreparedLaunch prepared;
    prepared.workDir = home.mkdir("proj");
    prepared.command = Command{"/bin/true", {}, {}};
    const auto started = std::chrono::steady_clock::now();
    // With waiting on, the call returns only after the helper's one-second sleep ends, and the
    // session folder is already gone by then.
    SandboxRunner::launchInTerminal(prepared, home.path(), fakeTerminal(), {}, nullptr, true, {1200, 100ms, 100ms});
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(sessionFolders().empty());
}

TEST_F(TerminalSessionTest, TerminalsThatAreMissingOrFailAreReported) {
    PreparedLaunch prepared;
    prepared.workDir = home.mkdir("proj");
    prepared.command = Command{"/bin/true", {}, {}};
    SessionMarkers markers;
    markers.launcher = "Work";
    // Returns the LaunchError text, or "no error" if the launch succeeded.
    const auto failure = [&](const std::string& terminal) {
        try {
            SandboxRunner::launchInTerminal(prepared, home.path(), terminal, markers, nullptr, false);
        } catch (const LaunchError& error) {
            return error.text();
        }
        return std::string("no error");
    };

    // A missing path is reported by its file name, and a known bundle ID by its display name.
    EXPECT_EQ(failure(home / "gone/Term"),
              "Term is not there any more. Pick another terminal in the QV settings, or for this launcher.");
    EXPECT_EQ(failure("com.googlecode.iterm2"),
              "iTerm is not there any more. Pick another terminal in the QV settings, or for this launcher.");
    // Failed launches may leave session folders behind, but never any files inside them.
    for (const auto& folder : sessionFolders()) EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;

    // A terminal that exits nonzero without stderr gets a generic message; one that writes to
    // stderr gets that text, trimmed.
    EXPECT_EQ(failure(script("silent", "exit 1\n")), "Failed to start the sandbox: silent did not open.");
    EXPECT_EQ(failure(script("talking", "echo '  no display here ' >&2\nexit 3\n")),
              "Failed to start the sandbox: no display here");

    // KESTREL_SANDBOX=1 in this process makes the launch count as nested. It is refused before any
    // session folder is made.
    setenv("KESTREL_SANDBOX", "1", 1);
    const auto before = sessionFolders().size();
    EXPECT_EQ(failure(fakeTerminal()), LaunchError(LaunchError::Kind::nestedSandbox).text());
    EXPECT_EQ(sessionFolders().size(), before);
}

TEST_F(TerminalSessionTest, WatcherWithoutAPidGivesUpAndLeavesTheFolder) {
    const std::string folder = home.mkdir(".qv/sessions/0a1b2c3d");
    const auto started = std::chrono::steady_clock::now();
    // No pid file ever appears here. The watcher returns after at least 100 ms and leaves the
    // folder in place.
    SandboxRunner::watchTerminalSession(folder + "/pid", folder, nullptr, {5, 20ms, 20ms});
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_TRUE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace qv
