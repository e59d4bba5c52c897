#pragma once

#include "core/policy/Policy.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// What to start, in which project folders, with which settings.
struct LaunchRequest {
    // "term" (a login shell), "exec" (any command), or a mode of the app table.
    std::string mode;
    // Project folders as the user gave them: "~", home-relative paths and "*" patterns allowed.
    std::vector<std::string> workDirs;
    // Arguments for the target; for "exec" the command and its arguments.
    std::vector<std::string> appArgs;
    // Rule lines handed to the policy builder unchanged.
    std::vector<std::string> rules;
    // Absent: the app's own default, else whether the mode is a command mode.
    std::optional<bool> toolchain;
    // Absent means true.
    std::optional<bool> openWithOtherApps;
    // "full", "local" or "off"; absent or any other text means "full".
    std::optional<std::string> network;

    bool operator==(const LaunchRequest&) const = default;
};

// What runs inside the sandbox.
struct Command {
    // An absolute path as resolved, or the command word as typed when it could not be resolved.
    std::string bin;
    std::vector<std::string> args;
    // Extra environment of the child; empty for "term" and "exec".
    std::map<std::string, std::string> env;

    bool operator==(const Command&) const = default;
};

// A checked launch request, ready to start.
struct PreparedLaunch {
    Policy policy;
    Command command;
    // The first validated project folder, or the platform's default working folder; the child starts there.
    std::string workDir;
    // Set when the target app is sandboxed by its own entitlements.
    std::optional<std::string> nestedSandboxWarning;
    // The app's data places, no repeats, in the order gathered.
    std::vector<std::string> appDataPaths;
    // Paths named by the command's arguments and environment.
    std::vector<std::string> argumentPaths;
    // The request's rules, unchanged.
    std::vector<std::string> rules;

    // The policy's read-write paths in order: the project folders, and the other places that are neither app
    // data nor argument paths (those the rules opened).
    std::vector<std::string> extraWritablePaths() const;

    bool operator==(const PreparedLaunch&) const = default;
};

// How a target uses a terminal: not at all, the caller's own, or a new window.
enum class TerminalUse { none, current, window };

}  // namespace qv
