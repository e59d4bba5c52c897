/*
 * Checks the alert dialog helper without showing a window. It covers the argument list built for
 * the dialog program, and how the helper decides from DISPLAY and WAYLAND_DISPLAY whether a
 * display exists.
 */
#include "platform/alert/AlertDialog.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(AlertDialogTest, EveryTextIsOneArgumentShownAsPlainText) {
    // Quotes, backslashes, tags and a newline come through unchanged, each inside one argument, so
    // no shell or markup escaping is added.
    const auto words = AlertDialog::arguments("A \"title\"\\ <b>", "line 1\nline 2", "warning", {"Cancel", "Go on"});
    EXPECT_EQ(words, (std::vector<std::string>{"--question", "--switch", "--no-markup", "--title=A \"title\"\\ <b>",
                                               "--text=line 1\nline 2", "--icon-name=dialog-warning",
                                               "--extra-button=Cancel", "--extra-button=Go on"}));
    // Index 5 is the icon argument, and the level critical maps to the error icon.
    EXPECT_EQ(AlertDialog::arguments("t", "m", "critical", {"OK"})[5], "--icon-name=dialog-error");
}

TEST(AlertDialogTest, DisplayComesFromTheEnvironment) {
    const test::ScopedEnv display("DISPLAY", nullptr);
    const test::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    // An unset DISPLAY and an empty WAYLAND_DISPLAY both count as no display, and either variable
    // alone is enough to count as one.
    EXPECT_FALSE(AlertDialog::displayAvailable());
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(AlertDialog::displayAvailable());
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":0", 1);
    EXPECT_TRUE(AlertDialog::displayAvailable());
}

}  // namespace
}  // namespace qv
