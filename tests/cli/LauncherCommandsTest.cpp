// The built qv binary on a temporary home: creating, listing, diagnosing and naming stored launchers.
#include "QvProcess.h"
#include "QvProjectTest.h"

#include "core/store/Launcher.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

using test::QvResult;
using test::readFile;
using test::runQv;

class LauncherCommandsTest : public test::QvProjectTest {
protected:
    // Creates a launcher through the command and returns its id.
    std::string create(const std::vector<std::string>& words) {
        std::vector<std::string> arguments{"create-launcher"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        const QvResult result = runQv(arguments, home.path());
        EXPECT_EQ(result.status, 0) << result.err;
        // The id is the rest of the first stdout line after "created: ", so this only works when
        // the command succeeded.
        const auto line = result.out.substr(0, result.out.find('\n'));
        return line.substr(std::string("created: ").size());
    }
};

TEST_F(LauncherCommandsTest, CreateLauncherStoresItWithItsBundleAndListsIt) {
    // "~/proj" reaches qv literally, with no shell between; the expected workDir shows qv expands
    // it against the HOME it is given.
    const QvResult result = runQv({"create-launcher", "term", "~/proj"}, home.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // 9 is the length of "created: ".
    const std::string id = result.out.substr(9, result.out.find('\n') - 9);
    const auto launcher = Launcher::load(id, home.path());
    ASSERT_TRUE(launcher);
    const std::string bundle = home / "Applications/qv/Terminal - proj.app";
    EXPECT_EQ(result.out, "created: " + id + "\nsettings: " + home / (".qv/launchers/" + id) + "\nstarter: " + bundle +
                              "\nDrag it into the Dock, then click to launch.\n");
    EXPECT_TRUE(std::filesystem::exists(bundle + "/Contents/Info.plist"));
    EXPECT_EQ(launcher->config.name, "Terminal - proj");
    EXPECT_EQ(launcher->config.workDir, home / "proj");
    // A "term" launcher created without options has observe, toolchain and openWithOtherApps on,
    // and gets an alias.
    EXPECT_EQ(launcher->config.observe, true);
    EXPECT_EQ(launcher->config.toolchain, true);
    EXPECT_EQ(launcher->config.openWithOtherApps, true);
    ASSERT_TRUE(launcher->config.alias);

    const std::string alias = *launcher->config.alias;
    // qv runs with the home as its working directory, so the relative "--out elsewhere" puts
    // Zed.app in <home>/elsewhere.
    create({"exec", "--name", "Zed", "--out", "elsewhere", "--no-isolated-profile"});
    EXPECT_TRUE(std::filesystem::exists(home / "elsewhere/Zed.app"));
    const QvResult list = runQv({"list"}, home.path());
    EXPECT_EQ(list.status, 0);
    // Each list line holds alias, id, name, mode and project folder, separated by tabs. The exec
    // launcher has no folder, so its line ends in "\t\n"; the term launcher is expected first.
    const std::string first = alias + "\t" + id + "\tTerminal - proj\tterm\t" + home / "proj" + "\n";
    ASSERT_TRUE(list.out.starts_with(first)) << list.out;
    EXPECT_TRUE(list.out.ends_with("\tZed\texec\t\n")) << list.out;
}

TEST_F(LauncherCommandsTest, CreateLauncherRefusals) {
    home.write("plain", "x");
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string err;
    };
    // A missing mode gives the usage on stdout, and two folders give 64 with a hint to use a
    // qvignore rule. A plain file as the folder gives 65 and names the resolved path. For a name
    // containing "/", only the status and the empty stdout are checked.
    const std::vector<Case> cases = {
        {{"--name", "Work"}, 64, "usage: qv create-launcher <mode> [folder] [--name NAME] [--out DIR]\n", ""},
        {{"term", "a", "b"},
         64,
         "",
         "qv: a launcher has at most one project folder. Add an \"RW:\" rule for the others in "
         "~/.qv/launchers/<id>/qvignore.\n"},
        {{"term", "plain"}, 65, "", "qv: not a directory: " + home / "plain" + "\n"},
        {{"term", "--name", "a/b"}, 65, "", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"create-launcher"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        const QvResult result = runQv(arguments, home.path());
        EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.words);
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.words);
        // An empty expected err leaves stderr unchecked for that case.
        if (!c.err.empty()) {
            EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.words);
        }
    }
    // The store is checked after all the cases, so any refusal that stored a launcher fails here.
    EXPECT_TRUE(Launcher::loadAll(home.path()).empty()) << "no refusal leaves a launcher behind";
}

TEST_F(LauncherCommandsTest, DoctorReportsTheTableAndOneLauncherInFull) {
    // The relative folder "proj" is resolved against the working directory, which is the home, so
    // the doctor output shows "~/proj".
    const std::string id = create({"term", "proj"});
    const std::string alias = *Launcher::load(id, home.path())->config.alias;

    const QvResult table = runQv({"doctor"}, home.path());
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("\n  store:    ~/.qv/launchers\n  logs:     ~/Library/Logs/qv\n\n"
                             "launchers (1), \"qv doctor <launcher>\" for one in full\n  " +
                             alias),
              std::string::npos)
        << table.out;
    EXPECT_TRUE(table.out.ends_with("\n\nqv sessions running now: none\n")) << table.out;

    // A word after the launcher name is ignored rather than refused, unlike the flags tested in
    // CommandLineTest.
    const QvResult full = runQv({"doctor", alias, "ignored"}, home.path());
    EXPECT_EQ(full.status, 0);
    EXPECT_NE(full.out.find("\nlauncher " + alias + " (" + id +
                            ")\n  name:     Terminal - proj\n"
                            "  mode:     term (command line)\n  project:  ~/proj\n"),
              std::string::npos)
        << full.out;
    // The log is reported missing because this launcher was never launched.
    EXPECT_NE(full.out.find("\n  observe:  on\n  log:      ~/Library/Logs/qv/" + id + ".log  (missing)\n"),
              std::string::npos)
        << full.out;

    const QvResult inside =
        runQv({"doctor"}, home.path(), "", {{"KESTREL_SANDBOX", "1"}, {"KESTREL_LAUNCHER", "Work"}});
    EXPECT_NE(inside.out.find("  WARNING:  this copy of qv runs inside a qv session (launcher \"Work\").\n"),
              std::string::npos)
        << inside.out;
}

TEST_F(LauncherCommandsTest, LaunchLookupFailures) {
    // victim.log sits next to the store, where the "../../../victim" id would lead if it were used
    // as a path; zzzzzzzz has a log but no launcher.
    const std::string victim = home.write("victim.log", "kept\n");
    const std::string deletedLog = home.write("Library/Logs/qv/zzzzzzzz.log", "=== earlier\n");
    struct Case {
        std::vector<std::string> words;
        int status;
    };
    // Every id or name that matches no stored launcher exits 65, including path-like ids, the
    // empty id, an id that looks like a flag and the "--config" form. Only "--id" without a value
    // is a usage error (64).
    const std::vector<Case> cases = {
        {{"launch", "--id", "zzzzzzzz"}, 65},
        {{"launch", "--id", "../../../victim"}, 65},
        {{"launch", "--id", ".."}, 65},
        {{"launch", "--id", ""}, 65},
        {{"launch", "--config", "/x"}, 65},
        {{"launch", "some-alias", "--config", "/x"}, 65},
        {{"launch", "--id", "-x"}, 65},
        {{"launch", "nosuch"}, 65},
        {{"launch", "--id"}, 64},
    };
    for (const auto& c : cases) {
        // Without a terminal and a display the failure alert cannot be shown; the status still tells.
        EXPECT_EQ(runQv(c.words, home.path()).status, c.status) << ::testing::PrintToString(c.words);
    }
    // Path-like ids must not write to a log outside the log folder.
    EXPECT_EQ(readFile(victim), "kept\n") << "an id that leaves the store reaches no log";
    // A plausible id with an existing log gets a "failed:" line appended, and the earlier text is
    // kept.
    EXPECT_EQ(
        readFile(deletedLog),
        "=== earlier\nfailed: This launcher does not exist any more (zzzzzzzz). It was probably deleted in QV.\n");
    // The ".." id must not create a log named after itself.
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Logs/qv/..log"));
}

TEST_F(LauncherCommandsTest, AnEmptyWordNamesNoLauncher) {
    // A name without alias characters gets the fallback alias "launcher"; an empty word must not reach it.
    const std::string id = create({"term", "--name", "\xe6\x97\xa5\xe6\x9c\xac"});
    ASSERT_EQ(Launcher::load(id, home.path())->config.alias, "launcher");
    // The empty word is refused as usage (64) at top level and as an unknown launcher (65) after
    // launch and doctor, and never launches the launcher whose alias is "launcher"; the missing
    // log proves it never started.
    EXPECT_EQ(runQv({""}, home.path()).status, 64);
    EXPECT_EQ(runQv({"launch", ""}, home.path()).status, 65);
    EXPECT_EQ(runQv({"doctor", ""}, home.path()).status, 65);
    EXPECT_FALSE(std::filesystem::exists(Launcher::logURL(id, home.path())));
}

TEST_F(LauncherCommandsTest, LookupMessagesOnATerminal) {
    if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
    // script gets the whole command as one string and runs it through a shell, so the words are
    // split on spaces and cannot contain spaces themselves.
    const auto run = [&](const std::string& words) {
        return test::runProgram("/usr/bin/script", {"-qefc", test::qvBinary() + " " + words, "/dev/null"},
                                test::baseEnvironment(home.path()));
    };
    const QvResult config = run("launch --config /x");
    EXPECT_EQ(config.status, 65);
    // On a terminal, the failure of the "--config" form is shown as text instead of an alert.
    EXPECT_NE(config.out.find("qv: This launcher was made by an older QV. Open QV once so it can bring it up to "
                              "date, then start it again."),
              std::string::npos)
        << config.out;
    const QvResult name = run("launch -x nosuch");
    EXPECT_EQ(name.status, 65);
    EXPECT_NE(name.out.find("qv: There is no launcher called \"nosuch\". Run \"qv list\" to see the ones you have."),
              std::string::npos)
        << name.out;
}

}  // namespace
}  // namespace qv
