#pragma once

#include <string>

namespace qv {

// Session log text made fit to show: carriage returns, control sequences (ESC "[" ... final character),
// operating-system commands (ESC "]" ... BEL or ESC "\") and two-character escapes removed. Text without ESC
// and CR comes back unchanged. Works on whole UTF-8 characters.
std::string stripTerminalEscapes(const std::string& text);

}  // namespace qv
