/*
 * Checks the text Doctor prints: value formats, project and file lines, the launcher table,
 * running copies, the session list, the header and the full view of one launcher. Each formatter
 * takes its inputs (home, config, pids, flags) as arguments, so the tests build them in a
 * temporary home and compare whole lines.
 */
#include "core/cli/Doctor.h"

#include "support/ScopedEnv.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Doctor::LauncherState;
using test::TempHome;

TEST(DoctorReportTest, ValueTexts) {
    EXPECT_EQ(Doctor::sizeText(1023), "1023 B");
    // 1536 B is 1.5 KB yet prints "1 KB", whereas 1572864 B prints its decimal as "1.5 MB".
    EXPECT_EQ(Doctor::sizeText(1536), "1 KB");
    EXPECT_EQ(Doctor::sizeText(2048), "2 KB");
    EXPECT_EQ(Doctor::sizeText(1572864), "1.5 MB");

    EXPECT_EQ(Doctor::homeRelative("/home/ann/.ssh/id", "/home/ann"), "~/.ssh/id");
    // Only a whole-component prefix is shortened: "/home/annex" is no child of "/home/ann", and
    // home itself stays absolute.
    EXPECT_EQ(Doctor::homeRelative("/home/annex/x", "/home/ann"), "/home/annex/x");
    EXPECT_EQ(Doctor::homeRelative("/home/ann", "/home/ann"), "/home/ann");

    EXPECT_EQ(Doctor::appText(LauncherState::App::found("/home/ann/bin/x"), "/home/ann"), "~/bin/x");
    EXPECT_EQ(Doctor::appText(LauncherState::App::resolvedWhenItRuns("term"), "/h"), "(resolved when it runs: term)");
    EXPECT_EQ(Doctor::appText(LauncherState::App::unknownMode("zz"), "/h"),
              "UNKNOWN MODE - nothing installed and no catalog entry called \"zz\"");
    EXPECT_EQ(Doctor::appText(LauncherState::App::notInstalled(), "/h"),
              "NOT FOUND - the app is not installed, or its tool is not in the PATH");

    // The PRETTY_NAME value wins over NAME and loses its quotes; with no text at all the name is
    // "Linux".
    EXPECT_EQ(Doctor::systemName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(Doctor::systemName("NAME=Alpine\n"), "Alpine");
    EXPECT_EQ(Doctor::systemName(""), "Linux");
}

TEST(DoctorReportTest, ProjectAndFileTexts) {
    TempHome home;
    LauncherConfig config;
    EXPECT_EQ(Doctor::projectText(config, home.path()), "(none - the session starts in /tmp, the app opens no folder)");
    home.mkdir("proj");
    config.workDir = home / "proj";
    config.currentDirectory = true;
    // The currentDirectory flag adds a note that the command line's folder replaces the stored
    // one.
    EXPECT_EQ(Doctor::projectText(config, home.path()), "~/proj  (the current folder replaces it on the command line)");
    config.currentDirectory.reset();
    config.workDir = home.write("plain", "x");
    // A file where a folder is expected is reported as missing.
    EXPECT_EQ(Doctor::projectText(config, home.path()), "~/plain  (MISSING)");
    config.workDir = "~/proj";  // shown as stored, examined expanded
    EXPECT_EQ(Doctor::projectText(config, home.path()), "~/proj");

    // 2048 bytes give "2 KB" after the home-relative path.
    EXPECT_EQ(Doctor::fileText(home.write("s.json", std::string(2048, 'x')), home.path()), "~/s.json  (2 KB)");
    EXPECT_EQ(Doctor::fileText(home / "none", home.path()), "~/none  (missing)");
}

TEST(DoctorReportTest, LauncherTableAndRunningLines) {
    Launcher exact;
    exact.id = "id1";
    exact.config.alias = "fourteen-chars";
    exact.config.mode = "code";
    exact.config.name = "Exact";
    Launcher bare;
    bare.id = "k2m4n6p8";
    bare.config.mode = "term";
    bare.config.name = "Shell";
    // The first column holds the alias, or the id when there is none, padded to 14 characters. A
    // 14-character alias therefore runs straight into the mode, which is padded to 12.
    EXPECT_EQ(Doctor::table({exact, bare}),
              (std::vector<std::string>{"launchers (2), \"qv doctor <launcher>\" for one in full",
                                        "  fourteen-charscode        Exact", "  k2m4n6p8      term        Shell"}));

    EXPECT_EQ(Doctor::runningLines({}), std::vector<std::string>{"  running:  no copy of this app is running"});
    // The pid column is 8 wide, so a nine-digit pid touches the next text. The second flag prints
    // as sandboxed or unsandboxed and the third as known to LaunchServices or not.
    EXPECT_EQ(Doctor::runningLines({{412, true, false, std::nullopt, false}, {123456789, false, true, "W", false}}),
              (std::vector<std::string>{
                  "  running:  2 copy of this app already running",
                  "    pid 412     sandboxed, NOT known to LaunchServices - a launch would hand its window to it "
                  "invisibly",
                  "    pid 123456789unsandboxed, known to LaunchServices"}));
}

TEST(DoctorReportTest, SessionBlock) {
    EXPECT_EQ(Doctor::sessions({}, false), std::vector<std::string>{"qv sessions running now: none"});
    // std::map orders the pids, so 99999998 is listed first.
    const std::map<int32_t, std::optional<std::string>> owners = {{99999999, "Work"}, {99999998, std::nullopt}};
    const auto named = Doctor::sessions(owners, false);
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[0], "qv sessions running now: 2");
    EXPECT_EQ(named[1], "  pid 99999998?                     no launcher");
    EXPECT_EQ(named[2], "  pid 99999999?                     launcher \"Work\"");
    // The anonymous flag replaces the launcher's name with "a launcher".
    EXPECT_EQ(Doctor::sessions(owners, true)[2], "  pid 99999999?                     a launcher");
}

TEST(DoctorReportTest, HeaderWarnsInsideASessionAndNamesTheLauncherUnlessAnonymous) {
    TempHome home;
    // These variables mark the process as running inside a session for launcher "Work".
    const test::ScopedEnv sandbox("KESTREL_SANDBOX", "1");
    const test::ScopedEnv launcher("KESTREL_LAUNCHER", "Work");
    const auto named = Doctor::header(home.path(), false);
    ASSERT_GE(named.size(), 6u);
    EXPECT_EQ(named[2].substr(0, 12), "  system:   ");
    EXPECT_EQ(named[3], "  WARNING:  this copy of qv runs inside a qv session (launcher \"Work\").");
    EXPECT_EQ(named[4], "            Seatbelt profiles cannot nest, so a launch started from here fails.");
    EXPECT_EQ(named[5], "            Launchers started from outside any session are unaffected.");
    EXPECT_EQ(Doctor::header(home.path(), true)[3], "  WARNING:  this copy of qv runs inside a qv session.");
    EXPECT_EQ(named.back(), "  logs:     ~/Library/Logs/qv");
    // The temporary home has no launcher store, so the store line reports it unreadable.
    EXPECT_EQ(named[named.size() - 2], "  store:    ~/.qv/launchers  (NOT READABLE)");
}

TEST(DoctorReportTest, DetailsOfOneLauncher) {
    TempHome home;
    Launcher launcher;
    launcher.id = "abcdefgh";
    launcher.config.alias = "shell";
    launcher.config.name = "Shell";
    launcher.config.mode = "term";
    launcher.config.appArgs = {"-x", "y"};
    home.write(".qv/launchers/abcdefgh/launcher.json", std::string(2048, ' '));

    // Only the settings file exists, so the rules file and log are reported missing.
    auto lines = Doctor::details(launcher, home.path());
    const std::vector<std::string> expected = {
        "launcher shell (abcdefgh)",
        "  name:     Shell",
        "  mode:     term (command line)",
        "  project:  (none - the session starts in /tmp, the app opens no folder)",
        "  app:      (resolved when it runs: term)",
        "  args:     -x y",
        "  settings: ~/.qv/launchers/abcdefgh/launcher.json  (2 KB)",
        "  rules:    ~/.qv/launchers/abcdefgh/qvignore  (missing)",
        "  starter:  (none in the Dock folder)",
        "  observe:  off",
        "  log:      ~/Library/Logs/qv/abcdefgh.log  (missing)",
    };
    EXPECT_EQ(lines, expected);

    home.write("Library/Logs/qv/abcdefgh.log", "=== 2026-01-02 11:00:00 term /tmp\n");
    home.write("Library/Logs/qv/abcdefgh.denied.log", "d\n");
    home.write("Library/Logs/qv/abcdefgh.rules", "r\n");
    lines = Doctor::details(launcher, home.path());
    // The one-line log is 34 bytes; with no end line the session shows noRecordText. The denied
    // and policy lines appear only now that their files exist.
    const std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "  log:      ~/Library/Logs/qv/abcdefgh.log  (34 B)",
                        "    started 2026-01-02 11:00:00 term /tmp",
                        std::string("    ended   ") + Doctor::noRecordText,
                        "  denied:   ~/Library/Logs/qv/abcdefgh.denied.log  (2 B)",
                        "  policy:   ~/Library/Logs/qv/abcdefgh.rules  (2 B)",
                    }));
}

}  // namespace
}  // namespace qv
