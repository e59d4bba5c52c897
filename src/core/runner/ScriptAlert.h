#pragma once

#include <optional>
#include <string>
#include <vector>

// Modal alerts of the command line when it runs without a terminal (a launcher started from the Dock).
// Without a window system an alert cannot be shown: it answers nothing, and a question answers no.
namespace qv::ScriptAlert {

// Shows an alert with the buttons in order and returns the label of the button pressed; nothing when the
// alert could not be shown, was closed without an answer, or nobody answered within 300 s. The first button
// has the focus, so callers put the safe choice first. `style` is "critical" or "warning".
std::optional<std::string> show(const std::string& title, const std::string& message, const std::string& style,
                                const std::vector<std::string>& buttons);

// A critical alert with one button, "OK".
void critical(const std::string& title, const std::string& message);

// A warning with "Cancel" and `button`; true when the user chose `button`.
bool confirm(const std::string& title, const std::string& message, const std::string& button);

}  // namespace qv::ScriptAlert
