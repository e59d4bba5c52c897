#pragma once

#include <optional>
#include <string>

// The programs the runner starts by a fixed path. The sandbox helper lives in the running app's bundle; the
// others are the system's. Tests point a tool at a fake of their own.
namespace qv::ToolPaths {

enum class Tool {
    // Confines itself with a profile and becomes the session's command: Contents/Helpers/qv-sandbox-exec.
    sandboxExec,
    // Shows modal alerts for the command line: /usr/bin/zenity.
    alert,
};

// The path of a tool: the one set with `override`, else its place on this system. The sandbox helper is
// looked up in the running app's bundle, else next to the running executable.
std::string path(Tool tool);
// Replaces a tool's path for the rest of the process; none goes back to the standard place.
void override(Tool tool, std::optional<std::string> path);

// The shell of a terminal session when $SHELL names no file.
inline constexpr const char* defaultShell = "/bin/zsh";

}  // namespace qv::ToolPaths
