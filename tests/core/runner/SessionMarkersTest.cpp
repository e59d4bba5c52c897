/*
 * Tests SessionMarkers, the values a session exports, together with the helpers around it.
 * sandboxEnvironment layers those values over a parent environment, writeZshFiles writes a private
 * zsh start-up folder, and shellQuoted makes single-quoted shell words. The zsh tests compare
 * whole file texts built by expectedStartupFile, so any change in the wording of the written files
 * must be copied there as well.
 */
#include "core/runner/SessionMarkers.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace qv {
namespace {

using Env = std::map<std::string, std::string>;

// Keeps the permission bits, including setuid, setgid and sticky, and drops the file type. If stat
// fails, the failure is recorded and the zeroed struct gives 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(SessionMarkersTest, EnvironmentHoldsOnlyGivenValues) {
    // Default markers export nothing at all.
    EXPECT_TRUE(SessionMarkers{}.environment().empty());

    SessionMarkers markers;
    // An empty launcher name is left out of the map, and launcherID does not appear in the
    // exported map in either case here.
    markers.launcher = "";
    markers.launcherID = "abc";
    markers.rulesPath = "/h/r.rules";
    markers.historyPath = "/h/z/.zsh_history";
    markers.zdotdir = "/h/z";
    // ':' separates KESTREL_ROOTS entries, so "/b:c" is dropped and the rest joins as "/a:/d".
    markers.roots = {"/a", "/b:c", "/d"};
    EXPECT_EQ(markers.environment(), (Env{{"KESTREL_RULES", "/h/r.rules"},
                                          {"HISTFILE", "/h/z/.zsh_history"},
                                          {"ZDOTDIR", "/h/z"},
                                          {"KESTREL_ROOTS", "/a:/d"}}));

    markers = {};
    markers.launcher = "Work";
    markers.deniedLogPath = "/h/w.denied.log";
    // When every root holds a ':', KESTREL_ROOTS is left out entirely rather than set empty.
    markers.roots = {"x:y", "p:q"};
    EXPECT_EQ(markers.environment(), (Env{{"KESTREL_LAUNCHER", "Work"}, {"KESTREL_DENIED_LOG", "/h/w.denied.log"}}));
}

TEST(SessionMarkersTest, SandboxEnvironmentLayersItsVariables) {
    const Env parent{{"HOME", "/h"},           {"OLDPWD", "/old"},   {"PATH", "/usr/bin"},
                     {"KESTREL_SANDBOX", "0"}, {"ZDOTDIR", "/mine"}, {"HISTFILE", "/h/.zsh_history"}};
    SessionMarkers markers;
    markers.zdotdir = "/h/z";

    // The login PATH folders, joined with ':', replace the inherited PATH. The start folder sets
    // PWD and removes OLDPWD. KESTREL_SANDBOX is forced to "1" over the parent's "0". The marker
    // zdotdir overrides ZDOTDIR, and HISTFILE is inherited because the markers hold no
    // historyPath.
    const auto withFolder = sandboxEnvironment(parent, {"/opt/bin", "/usr/bin"}, std::string("/h/p"), markers);
    EXPECT_EQ(withFolder, (Env{{"HOME", "/h"},
                               {"PATH", "/opt/bin:/usr/bin"},
                               {"PWD", "/h/p"},
                               {"KESTREL_SANDBOX", "1"},
                               {"ZDOTDIR", "/h/z"},
                               {"HISTFILE", "/h/.zsh_history"}}));

    // Without a start folder OLDPWD stays; without login PATH folders the inherited PATH stays.
    const auto withoutFolder = sandboxEnvironment(parent, {}, std::nullopt, SessionMarkers{});
    EXPECT_EQ(withoutFolder.at("OLDPWD"), "/old");
    EXPECT_EQ(withoutFolder.at("PATH"), "/usr/bin");
    // With no marker zdotdir, the parent's ZDOTDIR passes through unchanged.
    EXPECT_EQ(withoutFolder.at("ZDOTDIR"), "/mine");
    EXPECT_EQ(withoutFolder.at("KESTREL_SANDBOX"), "1");
    EXPECT_FALSE(withoutFolder.contains("PWD"));
}

// Each start-up file sources the user's own file of the same name from the quoted home, but only
// when that file is readable.
std::string expectedStartupFile(const std::string& quotedHome, const std::string& name) {
    return "# Written by QV. The session's ZDOTDIR points here so zsh keeps its history\n"
           "# somewhere it may write; the configuration itself is still yours.\n"
           "if [ -r " +
           quotedHome + "/" + name +
           " ]; then\n"
           "  source " +
           quotedHome + "/" + name +
           "\n"
           "fi\n";
}

TEST(SessionMarkersTest, ZshFilesSourceTheUsersOwnAndKeepHistoryWritable) {
    test::TempHome home;
    // An apostrophe in the home path exercises the quoting in the generated files.
    const std::string odd = home / "o'neil";
    const std::string zdotdir = home / "Library/Logs/qv/abc-zsh";
    ASSERT_TRUE(SessionMarkers::writeZshFiles(zdotdir, odd));

    // The apostrophe becomes '\'', which closes the quote, adds an escaped quote and reopens, e.g.
    // o'neil gives 'o'\''neil'.
    const std::string quoted = "'" + home.path() + "/o'\\''neil'";
    for (const char* name : {".zshenv", ".zprofile", ".zlogin", ".zlogout"}) {
        EXPECT_EQ(test::readFile(zdotdir + "/" + name), expectedStartupFile(quoted, name)) << name;
        EXPECT_EQ(modeOf(zdotdir + "/" + name), 0600u) << name;
    }
    // .zshrc also redirects HISTFILE into ZDOTDIR, but only while HISTFILE still names the user's
    // own home history.
    EXPECT_EQ(test::readFile(zdotdir + "/.zshrc"),
              expectedStartupFile(quoted, ".zshrc") + "if [ \"$HISTFILE\" = " + quoted +
                  "/.zsh_history ]; then\n  HISTFILE=\"$ZDOTDIR/.zsh_history\"\nfi\n");
    EXPECT_EQ(modeOf(zdotdir), 0700u);
    // The history file is created up front, empty and owner-only.
    EXPECT_EQ(modeOf(zdotdir + "/.zsh_history"), 0600u);
    EXPECT_EQ(test::readFile(zdotdir + "/.zsh_history"), "");

    // A second call rewrites the start-up files and leaves the history alone.
    home.write("Library/Logs/qv/abc-zsh/.zsh_history", ": 1:0;ls\n");
    home.write("Library/Logs/qv/abc-zsh/.zshenv", "changed\n");
    // The history file now has content and .zshenv has been altered, to show what the second call
    // keeps and what it replaces.
    ASSERT_TRUE(SessionMarkers::writeZshFiles(zdotdir, odd));
    EXPECT_EQ(test::readFile(zdotdir + "/.zsh_history"), ": 1:0;ls\n");
    EXPECT_EQ(test::readFile(zdotdir + "/.zshenv"), expectedStartupFile(quoted, ".zshenv"));
}

TEST(SessionMarkersTest, ZshFolderThatCannotBeMadeWritesNothing) {
    test::TempHome home;
    home.write("Library", "a file in the way");
    // Library is a plain file, so the folders cannot be made. The call returns false and leaves
    // nothing half-built beneath it.
    EXPECT_FALSE(SessionMarkers::writeZshFiles(home / "Library/Logs/qv/abc-zsh", home.path()));
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Logs"));
}

TEST(SessionMarkersTest, ShellQuotingKeepsEveryCharacter) {
    EXPECT_EQ(shellQuoted("plain"), "'plain'");
    EXPECT_EQ(shellQuoted(""), "''");
    // Each ' inside the text becomes '\''.
    EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
    // Nothing expands inside single quotes, so $, backticks and double quotes are kept as written.
    EXPECT_EQ(shellQuoted("$(x) `y` \"z\""), "'$(x) `y` \"z\"'");
}

}  // namespace
}  // namespace qv
