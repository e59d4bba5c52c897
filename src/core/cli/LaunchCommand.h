#pragma once

#include "core/cli/Headless.h"
#include "core/runner/SandboxRunner.h"
#include "core/store/Launcher.h"

#include <optional>
#include <string>
#include <vector>

// Starting a stored launcher from the command line: "qv <launcher>", "qv launch <launcher>" and
// "qv launch --id <id>" (the launcher bundles' form).
namespace qv::Headless {

// The launcher a launch names, or the status it ends with (the failure has then been shown).
struct LauncherLookup {
    std::optional<Launcher> launcher;
    ExitCode status = ExitCode::success;
};

// Finds the launcher the words name; reports failures on standard error when `interactive`, else as an alert.
LauncherLookup lookupLauncher(const std::vector<std::string>& arguments, const std::string& home, bool interactive);

// Whether an id from the command line can name a store folder: not empty, not "." or "..", no "/" or NUL.
bool isPlausibleID(const std::string& id);

// The launcher a word of the command line names by alias or id. An empty word names none: aliases are
// compared in their normalised form, in which nothing at all would stand for the fallback alias "launcher".
std::optional<Launcher> findLauncher(const std::string& word, const std::string& home);

// The launch command; returns once the program (or its terminal session) has ended, or the launch failed.
ExitCode launch(const std::vector<std::string>& arguments, const std::string& home);

// "name, pid N, in a sandbox|unsandboxed, known to LaunchServices|not known to LaunchServices".
std::string describe(const SandboxRunner::RunningInstance& copy);
// The question asked before a launch that a running copy would take over.
std::string runningCopyQuestion(const SandboxRunner::RunningInstance& copy);

// The launch request of a launcher's settings: the stored project folder, replaced by `currentDirectory`
// when the launcher follows the current folder and one is given; `rules` in place of the stored ones.
LaunchRequest launchRequest(const LauncherConfig& config, const std::optional<std::string>& currentDirectory,
                            const std::optional<std::vector<std::string>>& rules);

// The text shown when an app quit within 8 s without anything expected to take the request over.
std::string quickExitText(const Launcher& launcher, double runtime, const std::string& logPath);
// The alert text of a failed launch without a terminal: the status, the log's last twelve lines, its path.
std::string failureText(int32_t status, const std::string& logPath);

}  // namespace qv::Headless
