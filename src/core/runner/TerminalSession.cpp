/*
 * Starts a prepared sandbox launch in a terminal window instead of as a child. A session folder
 * receives the launcher markers, an empty private pid file and an executable shell script, and the
 * terminal is asked to open that script. The script records its shell pid, exports markers and
 * environment variables, enters the work folder, writes the sandbox profile through a
 * here-document and execs the sandbox tool. A watcher, run inline or on a detached thread, waits
 * for the pid and follows the process. When the process ends, it stops the violation monitor and
 * removes the folder.
 */
#include "core/files/FileKit.h"
#include "core/logging/Log.h"
#include "core/policy/PolicyProfile.h"
#include "core/runner/SandboxRunner.h"
#include "core/runner/SessionRegistry.h"
#include "core/runner/TerminalApp.h"
#include "core/text/TextTrim.h"
#include "platform/files/FileIO.h"
#include "platform/process/ToolPaths.h"
#include "platform/terminal/TerminalRegistry.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

namespace qv::SandboxRunner {
namespace {

// Only names a shell accepts as variable names go into the script: the script runs before the sandbox, so
// a key may not smuggle in a command.
bool isShellName(const std::string& key) {
    // The pattern is compiled once. Keys such as "A=B; rm" or "1X" fail it and are dropped.
    static const std::regex name("^[A-Za-z_][A-Za-z0-9_]*$");
    return std::regex_match(key, name);
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Keeps empty pieces: "a\n" gives {"a", ""} and "" gives {""}, so whole-line comparison in
// hereDocumentMarker sees every line.
std::vector<std::string> splitAtLineFeeds(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

}  // namespace

// The marker must not equal any whole line of the profile, or the here-document would end early. A
// profile holding the line "QV_PROFILE" gets "QV_PROFILE_", and underscores are added until no
// line matches.
std::string hereDocumentMarker(const std::string& profile) {
    const auto lines = splitAtLineFeeds(profile);
    std::string marker = "QV_PROFILE";
    while (std::find(lines.begin(), lines.end(), marker) != lines.end()) marker += "_";
    return marker;
}

std::vector<std::string> hereDocument(const std::string& profile, const std::string& profilePath) {
    const std::string marker = hereDocumentMarker(profile);
    std::string body = profile;
    // One trailing newline is dropped because joinLines adds a line feed after the body anyway.
    // Keeping it would give the written profile an extra blank line.
    if (!body.empty() && body.back() == '\n') body.pop_back();
    // Quoting the marker in <<'...' stops the shell from expanding $ or backticks in the profile.
    // A failed write ends the script before the sandbox runs.
    return {"cat > " + shellQuoted(profilePath) + " <<'" + marker + "' || exit 1", body, marker};
}

std::string sessionScript(const PreparedLaunch& prepared, const std::string& home, const std::string& profilePath,
                          const std::string& pidPath, const SessionMarkers& markers, const std::string& sandboxExec) {
    // The pid is written before anything can fail, because the watcher waits for it. The final
    // exec keeps that same pid for the sandboxed command, so the watcher follows the command
    // itself.
    std::vector<std::string> lines{"#!/bin/sh", "# Written by QV for one session. Closing this window ends it.",
                                   "echo $$ > " + shellQuoted(pidPath), "export KESTREL_SANDBOX=1"};
    // Marker variables come first, so a command variable of the same name, exported later, wins.
    for (const auto& [key, value] : markers.environment()) lines.push_back("export " + key + "=" + shellQuoted(value));
    for (const auto& [key, value] : prepared.command.env) {
        if (!isShellName(key)) {
            log.warning("left an environment variable out of a session script, its name is no shell name: " + key);
            continue;
        }
        lines.push_back("export " + key + "=" + shellQuoted(value));
    }
    // If the work folder cannot be entered, the script stops instead of running the sandbox
    // elsewhere.
    lines.push_back("cd " + shellQuoted(prepared.workDir) + " || exit 1");
    lines.push_back("unset OLDPWD");
    // Set before the here-document, so the profile file is created readable by the owner only.
    lines.push_back("umask 077");
    for (auto& line : hereDocument(sbpl(prepared.policy), profilePath)) lines.push_back(std::move(line));
    // HOME and WORK are handed to the profile as -D parameters. Each argument is quoted on its
    // own, so spaces inside one stay intact.
    std::string exec = "exec " + shellQuoted(sandboxExec) + " -f " + shellQuoted(profilePath) +
                       " -D HOME=" + shellQuoted(home) + " -D WORK=" + shellQuoted(prepared.workDir) + " " +
                       shellQuoted(prepared.command.bin);
    for (const auto& argument : prepared.command.args) exec += " " + shellQuoted(argument);
    lines.push_back(exec);
    return joinLines(lines);
}

void watchTerminalSession(const std::string& pidFile, const std::string& folder,
                          const std::shared_ptr<ViolationMonitor>& observation, const WatchTiming& timing) {
    std::optional<int32_t> pid;
    // Polls at most pidTries times, pidInterval apart, because the terminal runs the script on its
    // own schedule. readPid gives none while the pid file is still the empty one made at launch.
    for (int attempt = 0; attempt < timing.pidTries && !pid; ++attempt) {
        pid = SessionRegistry::readPid(pidFile);
        if (!pid) std::this_thread::sleep_for(timing.pidInterval);
    }
    // Without a pid the script never reported in. The monitor is stopped and the folder is left in
    // place.
    if (!pid) {
        if (observation) observation->stop();
        return;
    }
    if (observation) observation->watch(*pid);
    while (kill(*pid, 0) == 0) std::this_thread::sleep_for(timing.liveInterval);
    if (observation) observation->stop();
    std::error_code ignored;
    // Removing the folder also removes its pid file, so the session drops out of the live
    // sessions. Errors are ignored.
    std::filesystem::remove_all(folder, ignored);
}

void startTerminalWatcher(const std::string& pidFile, const std::string& folder,
                          const std::shared_ptr<ViolationMonitor>& observation, const WatchTiming& timing) {
    // The lambda holds copies, so the thread does not depend on the caller's arguments after the
    // function returns. Nobody joins it once detached.
    std::thread watcher([pidFile, folder, observation, timing] {
        // Thread names are limited to 15 characters here.
        pthread_setname_np(pthread_self(), "qv.terminal");
        watchTerminalSession(pidFile, folder, observation, timing);
    });
    watcher.detach();
}

void launchInTerminal(const PreparedLaunch& prepared, const std::string& home,
                      const std::optional<std::string>& terminal, const SessionMarkers& markers,
                      const std::shared_ptr<ViolationMonitor>& observation, bool wait, const WatchTiming& timing) {
    // A launch from inside a session is refused before any file is written.
    if (insideSession()) throw LaunchError(LaunchError::Kind::nestedSandbox);
    const std::string folder = createSessionFolder(home);
    const std::string profilePath = folder + "/profile.sb";
    const std::string pidPath = folder + "/pid";
    const std::string scriptPath = folder + "/session.command";

    const std::string reference = TerminalApp::bundleID(terminal, home);
    const auto terminalCommand = findTerminal(reference);
    // The error names the terminal with TerminalApp::name, for the message shown to the user.
    if (!terminalCommand) throw LaunchError(LaunchError::Kind::terminalMissing, TerminalApp::name(reference));

    if (markers.launcher && !markers.launcher->empty()) SessionRegistry::write(*markers.launcher, folder + "/launcher");
    if (markers.launcherID && !markers.launcherID->empty()) {
        SessionRegistry::write(*markers.launcherID, folder + "/launcher-id");
    }
    const std::string script =
        sessionScript(prepared, home, profilePath, pidPath, markers, ToolPaths::path(ToolPaths::Tool::sandboxExec));
    FileIO::writeAtomically(scriptPath, script, FileIO::Access::ownerOnly);
    // The terminal runs the script as a command file, so it must be executable.
    chmod(scriptPath.c_str(), 0700);
    // The script writes the pid before it narrows its umask; an empty file made here keeps the pid private.
    const int pidFd = open(pidPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // O_EXCL and O_NOFOLLOW make creation fail rather than reuse an existing file or follow a
    // link. A failure is passed over and the script then creates the file itself.
    if (pidFd >= 0) close(pidFd);

    // Started before the window opens, so denials from the session's first moments are not missed.
    if (observation) observation->start(3.0);

    const auto opening = openInTerminal(*terminalCommand, scriptPath);
    if (opening.startError) throw LaunchError(LaunchError::Kind::execFailed, *opening.startError);
    // A non-zero status reports the terminal's error output when it is valid UTF-8 and not blank.
    // Otherwise it uses "<terminal> did not open.".
    if (opening.status != 0) {
        const std::string errorText = FileKit::isValidUtf8(opening.errorOutput)
                                          ? text::trimWhitespaceAndNewlines(opening.errorOutput)
                                          : std::string();
        throw LaunchError(LaunchError::Kind::execFailed,
                          errorText.empty() ? terminalCommand->name + " did not open." : errorText);
    }
    // With wait the caller blocks until the session ends. Otherwise a background thread does the
    // watching and cleanup.
    if (wait) {
        watchTerminalSession(pidPath, folder, observation, timing);
    } else {
        startTerminalWatcher(pidPath, folder, observation, timing);
    }
}

}  // namespace qv::SandboxRunner
