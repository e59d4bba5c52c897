/*
 * Builds the command line for a zenity alert and tells whether a graphical session exists to show
 * it on; neither function launches anything.
 */
#include "platform/alert/AlertDialog.h"

#include <cstdlib>

namespace qv::AlertDialog {

bool displayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset.
        if (value && *value) return true;
    }
    return false;
}

std::vector<std::string> arguments(const std::string& title, const std::string& message, const std::string& style,
                                   const std::vector<std::string>& buttons) {
    // Any style other than "critical" or "warning", an empty one included, falls back to the
    // information icon.
    const std::string icon = style == "critical"  ? "dialog-error"
                             : style == "warning" ? "dialog-warning"
                                                  : "dialog-information";
    // A question without its own buttons: every label becomes an extra button, which prints its label.
    std::vector<std::string> words{"--question",       "--switch",          "--no-markup",
                                   "--title=" + title, "--text=" + message, "--icon-name=" + icon};
    // Buttons are appended in the caller's order; an empty list adds no extra button.
    for (const auto& button : buttons) words.push_back("--extra-button=" + button);
    return words;
}

}  // namespace qv::AlertDialog
