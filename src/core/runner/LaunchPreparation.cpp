/*
 * Turns a LaunchRequest into a PreparedLaunch. prepare first validates the project folders, so a
 * folder error is thrown before any mode error. It then builds the command, either a shell or exec
 * command for "term"/"exec" or the app table's executable with its arguments. For table modes it
 * gathers the app's data paths, and it hands all of this to PolicyBuilder. Every failure is thrown
 * as a LaunchError. extraWritablePaths later reads the built policy back against the gathered
 * app-data and argument paths.
 */
#include "core/catalog/AppCatalog.h"
#include "core/files/FileKit.h"
#include "core/files/LoginPath.h"
#include "core/policy/PolicyBuilder.h"
#include "core/policy/RuleFiles.h"
#include "core/runner/SandboxRunner.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/paths/PlatformPaths.h"
#include "platform/process/ToolPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace qv::SandboxRunner {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Keeps the first occurrence in order and also drops repeats within `more` itself.
void appendUnique(std::vector<std::string>& list, const std::vector<std::string>& more) {
    for (const auto& item : more) {
        if (!contains(list, item)) list.push_back(item);
    }
}

// realpath resolves links and relative parts; it fails, giving nullopt, when the path does not
// exist.
std::optional<std::string> resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// True only strictly below folder. With folder "/Users/a": "/Users/a/x" (10 chars > 9, '/' at
// index 8) is inside; "/Users/a", "/Users/a/" and "/Users/ab" are not.
bool isInside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// The pointer aims into apps and stays valid only while apps is unchanged.
const AppDefinition* definitionFor(const std::string& mode, const AppTable& apps) {
    const auto found = apps.find(mode);
    return found == apps.end() ? nullptr : &found->second;
}

}  // namespace

std::vector<std::string> validatedWorkDirs(const LaunchRequest& request, const std::string& home,
                                           const AppTable& apps) {
    // The request's folders are used; only when it gives none do the mode's defined paths take
    // their place.
    std::vector<std::string> given = request.workDirs;
    if (given.empty()) {
        if (const auto* definition = definitionFor(request.mode, apps); definition && definition->paths) {
            given = *definition->paths;
        }
    }
    std::vector<std::string> folders;
    for (const auto& path : FileKit::expandDirectories(given, home)) {
        // An unresolvable path is kept as given, so the stat check below reports it as missing.
        // Repeats are dropped after resolving, so two spellings of one folder count once.
        const std::string folder = resolvedPath(path).value_or(path);
        if (!contains(folders, folder)) folders.push_back(folder);
    }
    // A home folder reached through a link counts in both forms: as given and resolved.
    std::vector<std::string> homes{home};
    if (const auto resolvedHome = resolvedPath(home); resolvedHome && *resolvedHome != home) {
        homes.push_back(*resolvedHome);
    }
    for (const auto& folder : folders) {
        // stat follows links, so a link to a directory passes; a missing path or a plain file
        // throws workDirMissing.
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            throw LaunchError(LaunchError::Kind::workDirMissing, folder);
        }
        // Home itself is tested first, because isInside is false for home and it would otherwise
        // be reported as outside home.
        if (contains(homes, folder)) throw LaunchError(LaunchError::Kind::workDirIsHome);
        if (std::none_of(homes.begin(), homes.end(), [&](const std::string& h) { return isInside(folder, h); })) {
            throw LaunchError(LaunchError::Kind::workDirOutsideHome, folder);
        }
        // Checks run per folder in order, so the first bad folder decides which error is thrown.
        if (ruleFileClosesFolder(folder)) throw LaunchError(LaunchError::Kind::workDirSelfProtected, folder);
    }
    return folders;
}

// "term" uses $SHELL when it is set, non-empty and stat-able, else the default shell, run with
// "-l". "exec" takes appArgs[0] as the command and the rest as its arguments. Any other mode
// throws unknownMode.
Command terminalCommand(const std::string& mode, const std::string& home, const std::vector<std::string>& appArgs) {
    if (mode == "term") {
        const char* shell = std::getenv("SHELL");
        struct stat info {};
        const bool usable = shell && *shell && stat(shell, &info) == 0;
        return Command{usable ? std::string(shell) : std::string(ToolPaths::defaultShell), {"-l"}, {}};
    }
    if (mode == "exec") {
        if (appArgs.empty()) throw LaunchError(LaunchError::Kind::missingCommand);
        const auto executable = LoginPath::executable(appArgs.front(), home);
        // The command word is resolved against home through LoginPath; if that fails, it is kept
        // as typed.
        return Command{executable.value_or(appArgs.front()), {appArgs.begin() + 1, appArgs.end()}, {}};
    }
    throw LaunchError(LaunchError::Kind::unknownMode, mode);
}

// The running bundle is listed only when it lies strictly inside home; otherwise the list is
// empty.
std::vector<std::string> ownBundleInHome(const std::string& home) {
    const std::string& bundle = BundleInfo::main().bundlePath;
    if (isInside(bundle, home)) return {bundle};
    return {};
}

// "term" and "exec" always run in a terminal; a table mode does so only when its definition has a
// command.
bool runsInTerminal(const std::string& mode, const AppTable& apps) {
    if (mode == "term" || mode == "exec") return true;
    const auto* definition = definitionFor(mode, apps);
    return definition && definition->command;
}

TerminalUse terminalUse(const std::string& mode, const AppTable& apps, bool ownsTerminal) {
    if (!runsInTerminal(mode, apps)) return TerminalUse::none;
    return ownsTerminal ? TerminalUse::current : TerminalUse::window;
}

PreparedLaunch prepare(const LaunchRequest& request, const std::string& home, const AppTable& apps) {
    const std::vector<std::string> workDirs = validatedWorkDirs(request, home, apps);
    const bool terminalMode = request.mode == "term" || request.mode == "exec";
    const AppDefinition* definition = definitionFor(request.mode, apps);

    std::optional<std::string> executable;
    std::optional<std::string> bundlePath;
    AppCatalog::Entitlements entitlements;
    if (definition) {
        // bundlePath and entitlements stay empty when no executable is found, which later empties
        // the group containers and suppresses the sandbox warning.
        executable = AppCatalog::cachedExecutable(*definition, true, home);
        if (executable) {
            bundlePath = AppCatalog::appFolder(*executable);
            entitlements = AppCatalog::entitlements(*executable);
        }
    }

    Command command;
    if (terminalMode) {
        command = terminalCommand(request.mode, home, request.appArgs);
    } else if (!definition) {
        throw LaunchError(LaunchError::Kind::unknownMode, request.mode);
    } else if (!executable) {
        throw LaunchError(LaunchError::Kind::appNotFound, request.mode);
    } else {
        command.bin = *executable;
        command.args = definition->args.value_or(std::vector<std::string>{});
        // "--no-sandbox" is added at most once, only for Electron apps that are not commands, and
        // not if the definition's args already hold it.
        if (!definition->command && !contains(command.args, "--no-sandbox") && AppCatalog::isElectronApp(*executable)) {
            command.args.push_back("--no-sandbox");
        }
        // Request arguments follow the definition's arguments; passed project paths, when
        // applicable, come last.
        command.args.insert(command.args.end(), request.appArgs.begin(), request.appArgs.end());
        if (!definition->command) {
            // Without a passPaths setting, all project folders are passed to the app.
            const auto passed = definition->passPaths.value_or(PassPaths::all()).paths(workDirs, home);
            command.args.insert(command.args.end(), passed.begin(), passed.end());
        }
        command.env = definition->env.value_or(std::map<std::string, std::string>{});
    }

    std::vector<std::string> appDataPaths;
    // Terminal modes and unknown modes gather no app data.
    if (!terminalMode && definition) {
        if (definition->bundle && !definition->bundle->empty()) {
            appendUnique(appDataPaths, AppCatalog::libraryPaths(*definition->bundle, home));
        }
        if (!definition->command) {
            appendUnique(appDataPaths, AppCatalog::applicationSupportFolders(
                                           AppCatalog::bundleNames(bundlePath, definition->displayName), home));
        }
        appendUnique(appDataPaths, AppCatalog::groupContainers(entitlements.applicationGroups, home));
        for (const auto& path : definition->dataPaths.value_or(std::vector<std::string>{})) {
            // Each extra data path is expanded against home, e.g. a "~" form becomes an absolute
            // path, and added only if new.
            appendUnique(appDataPaths, {FileKit::expand(path, home)});
        }
    }

    // Computed from the final arguments and environment, after every addition above.
    const auto argumentPaths = AppCatalog::argumentPaths(command.args, command.env, home);
    const bool commandMode = AppCatalog::isCommandMode(request.mode, apps);

    PolicyBuilder::BuildInputs inputs;
    inputs.home = home;
    inputs.workDirs = workDirs;
    inputs.ownBundle = ownBundleInHome(home);
    inputs.rules = request.rules;
    inputs.appDataPaths = appDataPaths;
    inputs.argumentPaths = argumentPaths;
    // Precedence is request, then definition, then commandMode. For example, "exec" with no
    // request value and no definition gets commandMode. Keychain ignores the request.
    inputs.toolchain =
        request.toolchain.value_or(definition && definition->toolchain ? *definition->toolchain : commandMode);
    inputs.keychain = definition && definition->keychain ? *definition->keychain : commandMode;
    inputs.openWithOtherApps = request.openWithOtherApps.value_or(true);
    // An unrecognized network text falls back to full access, as does an absent one.
    inputs.network =
        request.network ? networkAccessFromRaw(*request.network).value_or(NetworkAccess::full) : NetworkAccess::full;

    PreparedLaunch prepared;
    prepared.policy = PolicyBuilder::build(inputs);
    prepared.command = std::move(command);
    prepared.workDir = workDirs.empty() ? PlatformPaths::current().defaultWorkingFolder : workDirs.front();
    // Command modes never get the warning, even with the entitlement.
    if (!commandMode && entitlements.appSandbox) {
        prepared.nestedSandboxWarning =
            "\"" + request.mode + "\" has Apple's App Sandbox enabled - the qv sandbox may not apply correctly.";
    }
    prepared.appDataPaths = std::move(appDataPaths);
    prepared.argumentPaths = argumentPaths;
    prepared.rules = request.rules;
    return prepared;
}

}  // namespace qv::SandboxRunner

namespace qv {

// A path that is a project folder is kept even when it is also app data or an argument path; any
// other path is kept only when it is neither. The policy's order is preserved.
std::vector<std::string> PreparedLaunch::extraWritablePaths() const {
    std::vector<std::string> paths;
    for (const auto& path : policy.allowedPaths) {
        const bool workDir = std::find(policy.workDirs.begin(), policy.workDirs.end(), path) != policy.workDirs.end();
        const bool appData = std::find(appDataPaths.begin(), appDataPaths.end(), path) != appDataPaths.end();
        const bool argument = std::find(argumentPaths.begin(), argumentPaths.end(), path) != argumentPaths.end();
        if (workDir || (!appData && !argument)) paths.push_back(path);
    }
    return paths;
}

}  // namespace qv
