/*
 * Implements the command-line side of the program. isCommandLine decides at start whether the
 * arguments ask for it. main then drops the program name, takes the home folder once, runs
 * dispatch and ends the process with the ExitCode it returns. dispatch chooses a command by the
 * first word. The launch paths and list migrate the store before use, while run, dry and doctor do
 * not.
 */
#include "core/cli/Headless.h"

#include "core/cli/CreateLauncher.h"
#include "core/cli/Doctor.h"
#include "core/cli/LaunchCommand.h"
#include "core/cli/RunCommand.h"
#include "core/cli/StoreUpkeep.h"
#include "core/files/FileKit.h"
#include "core/store/Launcher.h"
#include "core/store/ShellAlias.h"
#include "platform/bundle/BundleInfo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace qv::Headless {

// Tries each of the six enumerators in turn, so 64 gives usage and 1 gives no value.
std::optional<ExitCode> exitCode(int raw) {
    for (const ExitCode code : {ExitCode::success, ExitCode::usage, ExitCode::configError, ExitCode::policyError,
                                ExitCode::launchFailed, ExitCode::cancelled}) {
        if (static_cast<int>(code) == raw) return code;
    }
    return std::nullopt;
}

bool isRunningTests() {
    // The presence of any one of these variables counts, whatever its value, even an empty one.
    for (const char* name : {"XCTestConfigurationFilePath", "XCTestSessionIdentifier", "XCTestBundlePath"}) {
        if (std::getenv(name) != nullptr) return true;
    }
    return false;
}

bool isCommandLine(const std::vector<std::string>& arguments) {
    if (isRunningTests()) return false;
    if (arguments.size() <= 1) return false;
    const std::string& first = arguments[1];
    // The first argument is ignored when it starts with "-psn_" or "-NS", prefixes macOS itself
    // can pass to an app it launches, so such a start still opens the GUI.
    return !first.starts_with("-psn_") && !first.starts_with("-NS");
}

bool isInteractive() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

void printLine(std::string_view text) {
    std::cout << text << '\n';
    // Flushes after every line so that output appears at once even when standard output is a pipe.
    std::cout.flush();
}

std::string versionLine() {
    const BundleInfo& bundle = BundleInfo::main();
    return std::string(bundle.isDebugIdentity() ? "qvd" : "qv") + " " +
           (bundle.shortVersion.empty() ? "?" : bundle.shortVersion);
}

ExitCode list(const std::string& home) {
    migrateStore(home);
    // The store is reloaded before each step so that each step sees what the previous one wrote:
    // aliases first, then the aliases file, then the printed list.
    Launcher::assignMissingAliases(Launcher::loadAll(home), home);
    try {
        ShellAlias::sync(Launcher::loadAll(home), home);
    } catch (const std::exception&) {
        // The list is printed whether or not the aliases file could be brought up to date.
    }
    for (const auto& launcher : Launcher::loadAll(home)) {
        const LauncherConfig& config = launcher.config;
        printLine(config.alias.value_or(launcher.id) + "\t" + launcher.id + "\t" + config.name + "\t" + config.mode +
                  "\t" + config.workDir.value_or(""));
    }
    return ExitCode::success;
}

ExitCode dispatch(const std::vector<std::string>& arguments, const std::string& home) {
    if (arguments.empty()) {
        printLine(usage);
        return ExitCode::usage;
    }
    const std::string& command = arguments.front();
    // "launch" receives only the words after it, while a bare launcher name below is passed with
    // its name first, so launch always gets the launcher name as its first word.
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "launch") {
        migrateStore(home);
        return launch(rest, home);
    }
    if (command == "run") return run(rest, home, false);
    if (command == "dry") return run(rest, home, true);
    if (command == "create-launcher") return createLauncher(rest, home);
    if (command == "list") return list(home);
    if (command == "doctor") return Doctor::command(rest, home);
    if (command == "prompt") {
        printLine(agentPrompt);
        return ExitCode::success;
    }
    if (command == "--version" || command == "-v") {
        printLine(versionLine());
        return ExitCode::success;
    }
    if (command == "--help" || command == "-h") {
        printLine(usage);
        return ExitCode::success;
    }
    // A bare launcher name; a word that names none changes nothing in the store.
    if (!findLauncher(command, home)) {
        printLine(usage);
        return ExitCode::usage;
    }
    migrateStore(home);
    return launch(arguments, home);
}

void main(const std::vector<std::string>& arguments) {
    // An empty argument vector is handled, so the begin()+1 step never runs past the end.
    const std::vector<std::string> words(arguments.empty() ? arguments.begin() : arguments.begin() + 1,
                                         arguments.end());
    const ExitCode status = dispatch(words, FileKit::home());
    std::cout.flush();
    // Both the C++ and the C streams are flushed before the process exits with the status's
    // number: 0, 64, 65, 66, 70 or 75.
    std::fflush(nullptr);
    std::exit(static_cast<int>(status));
}

}  // namespace qv::Headless
