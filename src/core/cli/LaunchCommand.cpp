/*
 * Resolves the stored launcher that a command line names, prepares its sandboxed launch and runs
 * it through to an exit status. launch drives the flow. lookupLauncher picks the launcher by a
 * bare name or by "--id", and refuses the "--config" form. The launcher's own app and any new
 * default rules are then merged in, and launchRequest turns the settings into the request that
 * SandboxRunner::prepare turns into a PreparedLaunch. A LaunchSession then checks for a running
 * copy, starts the program in a terminal window or directly, and sorts the exit into an outcome.
 * Failures go through report, and most steps also append a line to the launcher's log.
 */
#include "core/cli/LaunchCommand.h"

#include "core/catalog/AppCatalog.h"
#include "core/cli/AppValues.h"
#include "core/cli/SessionLog.h"
#include "core/cli/TerminalEscapes.h"
#include "core/files/FileKit.h"
#include "core/runner/ScriptAlert.h"
#include "core/session/LaunchSession.h"
#include "core/store/LauncherError.h"
#include "platform/terminal/TerminalControl.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace qv::Headless {

namespace {

// A failure shown to the user: one "qv: " line with a terminal, an alert without one.
void report(const std::string& message, const std::string& alertTitle, bool interactive) {
    // launch passes isInteractive() here, so the choice between standard error and an alert
    // follows whether a terminal is attached.
    if (interactive) {
        writeToStandardError("qv: " + message);
    } else {
        ScriptAlert::critical(alertTitle, message);
    }
}

bool contains(const std::vector<std::string>& words, const char* word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool fileExists(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a dangling symbolic link at the path still counts as
    // present.
    return ::lstat(path.c_str(), &status) == 0;
}

std::optional<std::string> currentDirectory() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    // With no readable current folder, launchRequest falls back to the stored work folder.
    if (error) return std::nullopt;
    return path.string();
}

}  // namespace

bool isPlausibleID(const std::string& id) {
    // std::string can hold an embedded NUL, which would cut the path short once it is passed on as
    // a C string. For example, "a/b" and ".." are refused, while "abc" is accepted.
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
           id.find('\0') == std::string::npos;
}

std::optional<Launcher> findLauncher(const std::string& word, const std::string& home) {
    if (word.empty()) return std::nullopt;
    return Launcher::find(word, home);
}

LauncherLookup lookupLauncher(const std::vector<std::string>& arguments, const std::string& home, bool interactive) {
    const std::string title = AppValues::appDisplayName();
    // Every lookup failure is reported the same way and ends with configError.
    const auto fail = [&](const std::string& message) {
        report(message, title, interactive);
        return LauncherLookup{std::nullopt, ExitCode::configError};
    };

    const bool hasID = contains(arguments, "--id");
    const bool hasConfig = contains(arguments, "--config");
    // The bare-name form applies only when neither flag appears. The first word not starting with
    // '-' is the name; for {"-v", "work"} that is "work". With only flag words, the code falls
    // through to the usage text.
    if (!hasID && !hasConfig) {
        const auto name = std::find_if(arguments.begin(), arguments.end(),
                                       [](const std::string& word) { return !word.starts_with('-'); });
        if (name != arguments.end()) {
            if (auto launcher = findLauncher(*name, home)) return {std::move(launcher), ExitCode::success};
            return fail("There is no launcher called \"" + FileKit::repairUtf8(*name) +
                        "\". Run \"qv list\" to see the ones you have.");
        }
    }

    const auto idFlag = std::find(arguments.begin(), arguments.end(), "--id");
    // A trailing "--id" with no value is skipped, leading to the "--config" message when that flag
    // is present, otherwise to usage.
    if (idFlag != arguments.end() && idFlag + 1 != arguments.end()) {
        const std::string& id = *(idFlag + 1);
        // The message is built once from the repaired id, so the log line and the shown report
        // carry the same text.
        const std::string message = LauncherError::unknownLauncher(FileKit::repairUtf8(id)).what();
        // An id that could leave the store names no launcher, and nothing is read or written for it.
        if (!isPlausibleID(id)) return fail(message);
        if (auto launcher = Launcher::load(id, home)) return {std::move(launcher), ExitCode::success};
        const std::string log = Launcher::logURL(id, home);
        // The failure is written only to a log that is already present at the launcher's log path.
        if (fileExists(log)) appendLog("failed: " + message + "\n", log);
        return fail(message);
    }

    // Reached when "--config" is given without a usable "--id" value.
    if (hasConfig) {
        return fail(
            "This launcher was made by an older QV. Open QV once so it can bring it up to date, then start "
            "it again.");
    }
    printLine(usage);
    return {std::nullopt, ExitCode::usage};
}

LaunchRequest launchRequest(const LauncherConfig& config, const std::optional<std::string>& currentDirectory,
                            const std::optional<std::vector<std::string>>& rules) {
    LaunchRequest request;
    request.mode = config.mode;
    // The current folder wins only when the launcher follows it and one is known. Otherwise the
    // stored workDir is used, and with neither, workDirs stays empty.
    if (config.currentDirectoryEnabled() && currentDirectory) {
        request.workDirs = {*currentDirectory};
    } else if (config.workDir) {
        request.workDirs = {*config.workDir};
    }
    request.appArgs = config.appArgs;
    // A given rules list replaces the stored ones, even when that list is empty. Only nullopt
    // falls back to the stored rules, and then to no rules.
    request.rules = rules ? *rules : config.rules.value_or(std::vector<std::string>{});
    request.toolchain = config.toolchain;
    request.openWithOtherApps = config.openWithOtherAppsEnabled();
    request.network = config.network;
    return request;
}

std::string describe(const SandboxRunner::RunningInstance& copy) {
    std::string text = copy.name;
    if (copy.pid) text += ", pid " + std::to_string(*copy.pid);
    text += copy.confined ? ", in a sandbox" : ", unsandboxed";
    text += copy.knownToLaunchServices ? ", known to LaunchServices" : ", not known to LaunchServices";
    return text;
}

std::string runningCopyQuestion(const SandboxRunner::RunningInstance& copy) {
    // "?" stands in the text when the pid is unknown.
    const std::string pid = copy.pid ? std::to_string(*copy.pid) : "?";
    // Only a sandboxed copy that LaunchServices does not know gets the earlier-session text. Every
    // other copy, including a sandboxed one that LaunchServices knows, gets the unsandboxed
    // warning.
    if (copy.confined && !copy.knownToLaunchServices) {
        return "\"" + copy.name + "\" is already running in an earlier qv session (pid " + pid +
               ").\n\nThe new window would open in THAT session and keep ITS rules, not the ones this launcher "
               "carries. macOS does not list this copy under the app's name, so nothing brings it forward either - "
               "the launcher would appear to do nothing.\n\nQuit it first: \"kill " +
               pid + "\" in a terminal, or close all its windows.";
    }
    return "\"" + copy.name +
           "\" is already running.\n\nThe new window would open in the EXISTING, unsandboxed instance - the sandbox "
           "would NOT apply.\n\nQuit the app first, then start this launcher again.";
}

std::string quickExitText(const Launcher& launcher, double runtime, const std::string& logPath) {
    return "\"" + launcher.config.name + "\" quit after " + formatDuration(runtime) +
           " without opening a window.\n\nAnother copy of the app was most likely already running and took the "
           "request over - that copy keeps its own sandbox, or none at all.\n\nQuit the app everywhere, then start "
           "this launcher again. \"qv doctor " +
           launcher.config.alias.value_or(launcher.id) + "\" says which copies are running.\n\nLog: " + logPath;
}

std::string failureText(int32_t status, const std::string& logPath) {
    std::string excerpt = "(no log)";
    // Only the log's last 65536 bytes are read. Splitting at every '\n' leaves an empty last piece
    // when the tail ends in a line break: "a\nb\n" gives "a", "b" and "".
    if (const auto tail = FileKit::readTail(logPath, 65536)) {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        for (;;) {
            const auto end = tail->find('\n', start);
            pieces.push_back(tail->substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // With 20 pieces, first is 8, so pieces 8 to 19 are joined. With 12 or fewer pieces, all
        // of them are kept.
        const std::size_t first = pieces.size() > 12 ? pieces.size() - 12 : 0;
        std::string joined;
        for (std::size_t i = first; i < pieces.size(); ++i) joined += (i > first ? "\n" : "") + pieces[i];
        // Escape sequences are removed so that an alert shows plain text instead of terminal
        // control codes.
        excerpt = stripTerminalEscapes(joined);
    }
    return "Launch failed (exit " + std::to_string(status) + ").\n\n" + excerpt + "\n\nLog: " + logPath;
}

ExitCode launch(const std::vector<std::string>& arguments, const std::string& home) {
    const bool interactive = isInteractive();
    LauncherLookup lookup = lookupLauncher(arguments, home, interactive);
    if (!lookup.launcher) return lookup.status;
    Launcher& launcher = *lookup.launcher;

    AppTable apps = AppCatalog::all();
    // The launcher's own app replaces the catalogue entry for its mode, for this launch only.
    if (launcher.config.app) apps[launcher.config.mode] = *launcher.config.app;
    // New default rules of the app go into the rule file first, so that this session already has them.
    if (Launcher::addAppDefaults({launcher}, apps, home) > 0) {
        // The launcher is reloaded to pick up the added rules. If the reload fails, the config
        // read before stays in use.
        if (auto fresh = Launcher::load(launcher.id, home)) launcher.config = std::move(fresh->config);
    }
    const LauncherConfig& config = launcher.config;
    const std::string title = "qv: " + config.name;
    const std::string logPath = Launcher::logURL(launcher.id, home);

    // The current folder is passed only with a terminal, so a launch without one always uses the
    // stored folder.
    const LaunchRequest request = launchRequest(config, interactive ? currentDirectory() : std::nullopt, config.rules);
    std::optional<PreparedLaunch> prepared;
    try {
        prepared = SandboxRunner::prepare(request, home, apps);
    } catch (const std::exception& error) {
        // The prepare failure is logged before it is shown, so the log records it whichever way it
        // is reported.
        appendLog(std::string("failed: ") + error.what() + "\n", logPath);
        report(error.what(), title, interactive);
        return ExitCode::policyError;
    }

    const TerminalUse use = SandboxRunner::terminalUse(config.mode, apps, interactive);
    LaunchSession session(launcher.id, launcher.id, config, *prepared, apps, home, logPath);
    // The banner states that output goes to the terminal for any terminal use other than none.
    appendLog(sessionBanner(*prepared, config, use != TerminalUse::none), logPath);

    if (const auto copy = session.runningCopy()) {
        if (!ScriptAlert::confirm(title, runningCopyQuestion(*copy), "Continue anyway")) {
            appendLog("cancelled: the user left the running copy alone\n", logPath);
            return ExitCode::cancelled;
        }
        appendLog("continuing anyway, as the user chose\n", logPath);
        // After the user agrees, the session is told that a handover is accepted before anything
        // is started.
        session.acceptHandover();
    }

    // In window mode the program runs in a separate terminal window, so success is returned
    // without waiting for its exit.
    if (use == TerminalUse::window) {
        try {
            session.startInTerminal(true);
        } catch (const std::exception& error) {
            report(error.what(), title, interactive);
            return ExitCode::launchFailed;
        }
        return ExitCode::success;
    }

    std::unique_ptr<RunningSandbox> running;
    try {
        running = session.startDirect(use == TerminalUse::current);
    } catch (const std::exception& error) {
        report(error.what(), title, interactive);
        return ExitCode::launchFailed;
    }
    // The running sandbox is waited for and finished before session.finish turns its status into
    // an outcome.
    const int status = running->waitForExit();
    running->finish();
    const LaunchSession::Outcome outcome = session.finish(status);
    switch (outcome.kind) {
        case LaunchSession::Outcome::Kind::failed:
            // With a terminal the program has said what went wrong there.
            if (!interactive) report(failureText(status, logPath), title, false);
            return ExitCode::launchFailed;
        case LaunchSession::Outcome::Kind::quitEarly:
            // An early quit is reported with or without a terminal, because the program itself may
            // have printed nothing about it.
            report(quickExitText(launcher, session.runtime(), logPath), title, interactive);
            return ExitCode::launchFailed;
        case LaunchSession::Outcome::Kind::finished:
        // A normal finish and a handover both end in success, whatever the exit status was.
        case LaunchSession::Outcome::Kind::handedOver:
            break;
    }
    return ExitCode::success;
}

}  // namespace qv::Headless
