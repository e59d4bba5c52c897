#pragma once

#include <string>
#include <vector>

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

// True when a test runner's variables are present in the environment.
bool isRunningTests();
// True when the arguments ask for the command line face rather than the GUI.
bool isCommandLine(const std::vector<std::string>& arguments);

// Runs the command line; returns the process exit status.
int run(const std::vector<std::string>& arguments);

}  // namespace qv::Headless
