#include "platform/alert/AlertDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv {
namespace {

TEST(AlertDialogTest, EveryTextIsOneArgumentShownAsPlainText) {
    const auto words = AlertDialog::arguments("A \"title\"\\ <b>", "line 1\nline 2", "warning", {"Cancel", "Go on"});
    EXPECT_EQ(words, (std::vector<std::string>{"--question", "--switch", "--no-markup", "--title=A \"title\"\\ <b>",
                                               "--text=line 1\nline 2", "--icon-name=dialog-warning",
                                               "--extra-button=Cancel", "--extra-button=Go on"}));
    EXPECT_EQ(AlertDialog::arguments("t", "m", "critical", {"OK"})[5], "--icon-name=dialog-error");
}

TEST(AlertDialogTest, DisplayComesFromTheEnvironment) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedDisplay = display ? display : "";
    const std::string savedWayland = wayland ? wayland : "";

    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "", 1);
    EXPECT_FALSE(AlertDialog::displayAvailable());
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(AlertDialog::displayAvailable());
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":0", 1);
    EXPECT_TRUE(AlertDialog::displayAvailable());

    display ? setenv("DISPLAY", savedDisplay.c_str(), 1) : unsetenv("DISPLAY");
    wayland ? setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1) : unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace qv
