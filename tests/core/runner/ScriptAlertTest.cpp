/*
 * Checks ScriptAlert against a fake alert tool: a script named zenity that writes its arguments
 * one per line to home/alert.args, prints a chosen answer and exits 1. The fixture sets DISPLAY
 * and clears WAYLAND_DISPLAY so the tool gets run, and TearDown drops the tool override before the
 * base fixture restores the rest.
 */
#include "core/runner/ScriptAlert.h"

#include "core/runner/RunnerFixture.h"

#include <filesystem>

namespace qv {
namespace {

class ScriptAlertTest : public test::RunnerFixture {
protected:
    void TearDown() override {
        ToolPaths::override(ToolPaths::Tool::alert, std::nullopt);
        RunnerFixture::TearDown();
    }
    // An alert tool that records its arguments and prints `answer`.
    void answer(const std::string& printed) {
        // printed goes into printf's format, so a \n in it becomes a newline; the script exits 1
        // on every run, so the answer rests on the printed text alone.
        ToolPaths::override(ToolPaths::Tool::alert, script("zenity", "printf '%s\\n' \"$@\" > '" + home / "alert.args" +
                                                                         "'\nprintf '" + printed + "'\nexit 1\n"));
    }
    std::string arguments() const { return test::readFile(home / "alert.args"); }

    test::ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    test::ScopedEnv display{"DISPLAY", ":97"};
};

TEST_F(ScriptAlertTest, ConfirmAnswersYesOnlyForItsButton) {
    answer("Continue anyway\\n");
    EXPECT_TRUE(ScriptAlert::confirm("Work is running", "Open \"it\" anyway?\nReally?", "Continue anyway"));
    // The message's quotes and newline reach the tool as one argument; it spans two lines in the
    // file only because each argument is printed on a line of its own.
    EXPECT_EQ(arguments(),
              "--question\n--switch\n--no-markup\n--title=Work is running\n--text=Open \"it\" anyway?\nReally?\n"
              "--icon-name=dialog-warning\n--extra-button=Cancel\n--extra-button=Continue anyway\n");

    answer("Cancel\\n");
    EXPECT_FALSE(ScriptAlert::confirm("t", "m", "Continue anyway"));
    // Printing nothing counts as no answer.
    answer("");
    EXPECT_FALSE(ScriptAlert::confirm("t", "m", "Continue anyway"));
    // show gives nullopt when no listed button name is printed.
    EXPECT_EQ(ScriptAlert::show("t", "m", "warning", {"A"}), std::nullopt);

    ToolPaths::override(ToolPaths::Tool::alert, home / "no-such-tool");
    // A tool that cannot be run also answers no.
    EXPECT_FALSE(ScriptAlert::confirm("t", "m", "Continue anyway"));
}

TEST_F(ScriptAlertTest, CriticalAlertHasOneButton) {
    answer("OK\\n");
    ScriptAlert::critical("Launch failed", "No such launcher");
    EXPECT_EQ(arguments(),
              "--question\n--switch\n--no-markup\n--title=Launch failed\n--text=No such launcher\n"
              "--icon-name=dialog-error\n--extra-button=OK\n");
}

TEST_F(ScriptAlertTest, WithoutADisplayNothingIsShownAndQuestionsAnswerNo) {
    // With both display variables unset the tool is never started, as the missing alert.args
    // shows.
    unsetenv("DISPLAY");
    answer("Continue anyway\\n");
    EXPECT_FALSE(ScriptAlert::confirm("t", "m", "Continue anyway"));
    EXPECT_EQ(ScriptAlert::show("t", "m", "critical", {"OK"}), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home / "alert.args"));
}

}  // namespace
}  // namespace qv
