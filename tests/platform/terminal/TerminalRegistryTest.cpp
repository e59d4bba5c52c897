/*
 * Tests the terminal registry. findTerminal turns a known terminal executable into a name, a path
 * and the arguments that go before the script. knownTerminalName maps identifiers with exact case.
 * openInTerminal runs a terminal command on a script path and reports start errors, exit status
 * and standard error output.
 */
#include "platform/terminal/TerminalRegistry.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

namespace qv {
namespace {

// Writes a shell script under the temporary home, makes it executable and returns its full path.
std::string script(const test::TempHome& home, const std::string& name, const std::string& body) {
    const std::string path = home.write(name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

TEST(TerminalRegistryTest, ChoicesBecomeCommandLines) {
    test::TempHome home;
    const std::string konsole = script(home, "bin/konsole", "exit 0\n");
    const std::string gnome = script(home, "bin/gnome-terminal", "exit 0\n");
    // Same folder as the others, but without execute permission, so it must not count as a
    // terminal.
    const std::string notExecutable = home.write("bin/xterm", "");

    // The file name selects the terminal's entry, and each entry has its own argument before the
    // script.
    EXPECT_EQ(findTerminal(konsole), (TerminalCommand{"konsole", konsole, {"-e"}}));
    EXPECT_EQ(findTerminal(gnome), (TerminalCommand{"gnome-terminal", gnome, {"--"}}));
    EXPECT_EQ(findTerminal(notExecutable), std::nullopt);
    // A folder, a missing file and an unknown identifier all give nothing.
    EXPECT_EQ(findTerminal(home / "bin"), std::nullopt);
    EXPECT_EQ(findTerminal(home / "bin/missing"), std::nullopt);
    EXPECT_EQ(findTerminal("org.example.unknown"), std::nullopt);
    // No build of this terminal exists here.
    EXPECT_EQ(findTerminal("com.googlecode.iterm2"), std::nullopt);

    EXPECT_EQ(knownTerminalName("com.apple.Terminal"), "Terminal");
    EXPECT_EQ(knownTerminalName("com.mitchellh.ghostty"), "Ghostty");
    // Identifiers are matched with exact case.
    EXPECT_EQ(knownTerminalName("com.apple.terminal"), std::nullopt);
}

TEST(TerminalRegistryTest, OpeningReportsFailuresAndAcceptsRunningTerminals) {
    test::TempHome home;
    const std::string target = home / "opened";

    const auto recorder = script(home, "recorder", "printf '%s|' \"$@\" > '" + target + "'\n");
    // The script path goes as a single argument after the terminal's own arguments, blank
    // included.
    auto opening = openInTerminal({"recorder", recorder, {"-e"}}, "/path/with space/session.command");
    EXPECT_EQ(opening.startError, std::nullopt);
    EXPECT_EQ(opening.status, 0);
    EXPECT_EQ(test::readFile(target), "-e|/path/with space/session.command|");

    const auto complaining = script(home, "complaining", "echo 'cannot open display' >&2\nexit 1\n");
    opening = openInTerminal({"complaining", complaining, {"-e"}}, "/x");
    EXPECT_EQ(opening.status, 1);
    EXPECT_EQ(opening.errorOutput, "cannot open display\n");

    const auto killed = script(home, "killed", "kill -9 $$\n");
    // A script killed by signal 9 reports 128 plus the signal number as its status.
    EXPECT_EQ(openInTerminal({"killed", killed, {}}, "/x").status, 128 + 9);

    // A missing executable cannot start, which startError reports instead of a status.
    opening = openInTerminal({"missing", home / "missing", {}}, "/x");
    ASSERT_TRUE(opening.startError.has_value());

    // A terminal that keeps its window open has accepted the script once the grace period is over.
    const auto lingering = script(home, "lingering", "exec sleep 5\n");
    const auto started = std::chrono::steady_clock::now();
    // With a 200 ms grace period the still-running child counts as success with status 0, long
    // before its 5 s sleep ends.
    opening = openInTerminal({"lingering", lingering, {}}, "/x", std::chrono::milliseconds(200));
    EXPECT_EQ(opening.startError, std::nullopt);
    EXPECT_EQ(opening.status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
}  // namespace qv
