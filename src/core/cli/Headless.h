#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command line face of the program: the choice of mode at start, the dispatcher and its small commands.
// The commands themselves live in their own headers of this folder.
namespace qv::Headless {

// Exit statuses of the command line (the BSD sysexits values).
enum class ExitCode : int {
    success = 0,
    usage = 64,
    configError = 65,
    policyError = 66,
    launchFailed = 70,
    cancelled = 75,
};

// The case of a raw status; none for any number that is not one of the six.
std::optional<ExitCode> exitCode(int raw);

// True when a test runner's variables are present in the environment.
bool isRunningTests();
// True when the arguments (the program name first) ask for the command line face rather than the GUI.
bool isCommandLine(const std::vector<std::string>& arguments);

// The usage text and the briefing for coding agents, each without a final line break.
extern const std::string_view usage;
extern const std::string_view agentPrompt;

// "qv " (or "qvd" for the debug identity) and the bundle's short version, "?" when it has none.
std::string versionLine();

// Picks the command by the first of the arguments (the program name not included), runs it and returns its
// status. Everything it prints itself goes to standard output.
ExitCode dispatch(const std::vector<std::string>& arguments, const std::string& home);

// The command line branch of the program entry: dispatches the process arguments (the program name first)
// with the home folder taken once, and ends the process with the command's status.
[[noreturn]] void main(const std::vector<std::string>& arguments);

// "qv list": gives every launcher an alias, brings the shell aliases file up to date, and prints one line per
// launcher: alias (or id), id, name, mode, project folder, separated by tabs.
ExitCode list(const std::string& home);

// Standard input and standard output are both terminals.
bool isInteractive();

// Prints a text and one line break on standard output.
void printLine(std::string_view text);

}  // namespace qv::Headless
