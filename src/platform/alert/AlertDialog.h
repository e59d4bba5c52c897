#pragma once

#include <string>
#include <vector>

// Modal alerts of the command line, shown by zenity. Every text travels as one argument of its own and is
// shown as plain text, never read as markup.
namespace qv::AlertDialog {

// Whether a window system is there to show an alert on (DISPLAY or WAYLAND_DISPLAY is set).
bool displayAvailable();

// zenity's arguments for an alert: one button per label in order, each printing its label when pressed.
// `style` is "critical" or "warning" and picks the icon.
std::vector<std::string> arguments(const std::string& title, const std::string& message, const std::string& style,
                                   const std::vector<std::string>& buttons);

}  // namespace qv::AlertDialog
