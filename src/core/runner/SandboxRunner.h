#pragma once

#include "core/catalog/AppDefinition.h"
#include "core/observe/ViolationMonitor.h"
#include "core/runner/LaunchError.h"
#include "core/runner/PreparedLaunch.h"
#include "core/runner/RunningSandbox.h"
#include "core/runner/SessionMarkers.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Turns launch requests into sandboxed sessions: preparation, the start in place, the start in a terminal
// window, the session folders, and the running copies of an app. Errors are `LaunchError`, apart from
// file-system errors of the session folder and its files, which pass through as std::system_error.
namespace qv::SandboxRunner {

// --- Preparation ---------------------------------------------------------------------------------------

// Checks a request and compiles its policy; starts nothing and writes nothing.
PreparedLaunch prepare(const LaunchRequest& request, const std::string& home, const AppTable& apps);
// The request's project folders expanded, links resolved, repeats dropped and checked in order.
std::vector<std::string> validatedWorkDirs(const LaunchRequest& request, const std::string& home, const AppTable& apps);
// "term": $SHELL (or /bin/zsh) with "-l"; "exec": the first argument through the login PATH with the rest.
Command terminalCommand(const std::string& mode, const std::string& home, const std::vector<std::string>& appArgs);
// The program's own app bundle when it lies inside the home folder.
std::vector<std::string> ownBundleInHome(const std::string& home);
// "term", "exec" and command line tools run in a terminal.
bool runsInTerminal(const std::string& mode, const AppTable& apps);
TerminalUse terminalUse(const std::string& mode, const AppTable& apps, bool ownsTerminal);

// --- Sessions in place -------------------------------------------------------------------------------

// Starts the prepared launch as a child of this process under the sandbox helper, in a new session folder.
// Output goes to `logURL` (or "qv.log" in the session folder) unless the child owns the terminal; the
// monitor, when given, starts before the child and follows it.
std::unique_ptr<RunningSandbox> launch(const PreparedLaunch& prepared, const std::string& home,
                                       const std::optional<std::string>& logURL, bool ownsTerminal,
                                       const SessionMarkers& markers,
                                       const std::shared_ptr<ViolationMonitor>& observation);

// A new, empty session folder <home>/.qv/sessions/<8 hexadecimal digits> (0700), after sweeping stale ones.
std::string createSessionFolder(const std::string& home);
// Removes the entries of the sessions folder whose pid is not alive and that were last modified more than
// 300 s before `now`. Links are removed, never followed.
void sweepStaleSessions(const std::string& sessionsFolder, std::chrono::system_clock::time_point now);

// The sandbox helper's arguments: -f <profile> -D HOME=<home> -D WORK=<workDir> <bin> <args...>.
std::vector<std::string> sandboxArguments(const PreparedLaunch& prepared, const std::string& home,
                                          const std::string& profilePath);

// True when this program already runs inside a session (KESTREL_SANDBOX is "1").
bool insideSession();

// --- Sessions in a terminal window -------------------------------------------------------------------

// How a terminal session is watched: up to `pidTries` reads of the pid file `pidInterval` apart, then a
// liveness check every `liveInterval`.
struct WatchTiming {
    int pidTries = 1200;
    std::chrono::milliseconds pidInterval{100};
    std::chrono::milliseconds liveInterval{1000};
};

// Starts the prepared launch in a terminal window through "session.command" in a new session folder. With
// `wait`, returns when the session's shell has ended; otherwise a background thread watches it.
void launchInTerminal(const PreparedLaunch& prepared, const std::string& home,
                      const std::optional<std::string>& terminal, const SessionMarkers& markers,
                      const std::shared_ptr<ViolationMonitor>& observation, bool wait, const WatchTiming& timing = {});

// The text of "session.command". `sandboxExec` is the helper the script replaces itself with.
std::string sessionScript(const PreparedLaunch& prepared, const std::string& home, const std::string& profilePath,
                          const std::string& pidPath, const SessionMarkers& markers, const std::string& sandboxExec);
// The lines that write the profile through a here-document.
std::vector<std::string> hereDocument(const std::string& profile, const std::string& profilePath);
// "QV_PROFILE", with one "_" more while a line of the profile equals it.
std::string hereDocumentMarker(const std::string& profile);

// Watches a terminal session on a thread of its own; returns at once.
void startTerminalWatcher(const std::string& pidFile, const std::string& folder,
                          const std::shared_ptr<ViolationMonitor>& observation, const WatchTiming& timing = {});
// Waits for the pid file, then for the process to end, then stops the monitor and removes the folder.
// Without a pid it gives up and leaves the folder to the sweep.
void watchTerminalSession(const std::string& pidFile, const std::string& folder,
                          const std::shared_ptr<ViolationMonitor>& observation, const WatchTiming& timing = {});

// --- Running copies of an app ----------------------------------------------------------------------------

struct RunningInstance {
    std::string name;
    std::optional<int32_t> pid;
    // Found among the running apps by bundle identifier (rather than by its executable alone).
    bool knownToLaunchServices = false;
    bool confined = false;
    // The launcher name and id of the live session whose pid this is.
    std::optional<std::string> session;
    std::optional<std::string> sessionID;

    bool operator==(const RunningInstance&) const = default;
};

// The copy of the mode's app that already runs, if any; never for "term", "exec" or command line tools.
std::optional<RunningInstance> runningInstance(const std::string& mode, const AppTable& apps, const std::string& home);

// After `after` seconds, on a background thread: raises the windows of the mode's app when a copy of it
// runs. It never starts an app.
void bringToFront(const std::string& mode, const AppTable& apps, double after);

}  // namespace qv::SandboxRunner
