#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Terminal apps as this system has them: a terminal choice (a known terminal id, or the path of a terminal
// program) becomes a command line that opens a window running one script. Nothing goes through a shell.
namespace qv {

struct TerminalCommand {
    // The terminal's name for messages.
    std::string name;
    // The terminal program, an absolute path.
    std::string executable;
    // The arguments that come before the script's path.
    std::vector<std::string> arguments;

    bool operator==(const TerminalCommand&) const = default;
};

// The name of a known terminal id ("com.apple.Terminal" is "Terminal"); none for anything else.
std::optional<std::string> knownTerminalName(const std::string& reference);

// The command line for a terminal choice. A known id takes the first of its programs installed in the PATH
// ("com.apple.Terminal" stands for the system's default terminal); a path names the program itself, which
// must be an executable file. None when the terminal is not there.
std::optional<TerminalCommand> findTerminal(const std::string& reference);

// What happened when a terminal was asked to run a script.
struct TerminalOpening {
    // Why the terminal program could not be started at all.
    std::optional<std::string> startError;
    // The program's exit status when it ended within the grace period (128 + signal when killed); 0 while
    // it still runs with its window open.
    int status = 0;
    // What it wrote to standard error, when it ended.
    std::string errorOutput;
};

// Starts the terminal in a session of its own with the script's path as its last argument, standard input
// and output on the null device. Waits up to `grace` for it to end, so that a terminal that fails at once
// is noticed; one that keeps running has accepted the script and is reaped in the background.
TerminalOpening openInTerminal(const TerminalCommand& terminal, const std::string& script,
                               std::chrono::milliseconds grace = std::chrono::milliseconds(500));

}  // namespace qv
