/*
 * Runs the create-launcher command. It parses the options and at most two positional words, checks
 * the optional project folder, then saves the launcher, installs its starter bundle and syncs the
 * shell aliases. The order matters: the bundle needs the saved id and config, and the alias sync
 * reads all saved launchers. A failure in saving or installing stops with a config error, while a
 * failed alias sync is ignored.
 */
#include "core/cli/CreateLauncher.h"

#include "core/catalog/AppCatalog.h"
#include "core/files/FileKit.h"
#include "core/store/Launcher.h"
#include "core/store/LauncherBundle.h"
#include "core/store/ShellAlias.h"
#include "platform/terminal/TerminalControl.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace qv::Headless {

namespace {

std::string currentDirectory() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    // Falls back to "/" when the working folder cannot be read, so a relative folder argument
    // still becomes an absolute path.
    return error ? std::string("/") : path.string();
}

// Takes the text after the last "/", so a trailing "/" would give an empty name; canonical folders
// have none.
std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ExitCode createLauncher(const std::vector<std::string>& arguments, const std::string& home) {
    std::optional<std::string> name;
    std::optional<std::string> out;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--name" || word == "--out") {
            if (i + 1 >= arguments.size()) continue;  // a last "--name" or "--out" is ignored
            const std::string& value = arguments[++i];
            if (word == "--name") {
                name = value;
            } else {
                // --out has "~" expanded but is not resolved against the current folder, unlike
                // the project folder.
                out = FileKit::expand(value, home);
            }
        } else if (word == "--no-isolated-profile") {
            // Accepted for the launchers' own scripts; it changes nothing.
        } else if (word.starts_with("--")) {
            writeToStandardError("qv: unknown option " + word);
            return ExitCode::usage;
        } else {
            positional.push_back(word);
        }
    }
    if (positional.empty()) {
        printLine("usage: qv create-launcher <mode> [folder] [--name NAME] [--out DIR]");
        return ExitCode::usage;
    }
    if (positional.size() > 2) {
        writeToStandardError(
            "qv: a launcher has at most one project folder. Add an \"RW:\" rule for the others in "
            "~/.qv/launchers/<id>/qvignore.");
        return ExitCode::usage;
    }

    const std::string& mode = positional[0];
    std::optional<std::string> folder;
    if (positional.size() == 2) {
        // Resolves against the current folder, expands "~", and canonicalises only when the path
        // exists, so a missing folder is reported as written.
        std::string path = FileKit::expand(FileKit::resolve(positional[1], currentDirectory()), home);
        std::error_code error;
        if (std::filesystem::exists(path, error)) {
            const auto canonical = std::filesystem::canonical(path, error);
            if (!error) path = canonical.string();
        }
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            writeToStandardError("qv: not a directory: " + path);
            return ExitCode::configError;
        }
        folder = path;
    }

    const AppTable& apps = AppCatalog::all();
    LauncherConfig config;
    // The default name is the mode's display name, plus " - " and the folder's name when there is
    // one. For example, "code" with /p/site gives "Visual Studio Code - site".
    config.name = name ? *name : AppCatalog::displayName(mode, apps) + (folder ? " - " + lastComponent(*folder) : "");
    config.mode = mode;
    config.workDir = folder;
    config.observe = true;
    config.toolchain = true;
    config.openWithOtherApps = true;
    // Both timestamps take the same instant.
    config.createdAt = std::chrono::system_clock::now();
    config.modifiedAt = config.createdAt;

    std::optional<Launcher> launcher;
    try {
        launcher = Launcher::save(config, std::nullopt, home, apps);
    } catch (const std::exception& error) {
        writeToStandardError(std::string("qv: ") + error.what());
        return ExitCode::configError;
    }
    std::string bundle;
    try {
        // Without --out, the bundle goes into the launchers' dock folder.
        bundle = LauncherBundle::installBundle(launcher->id, launcher->config, home,
                                               out ? *out : Launcher::dockFolder(home), apps);
    } catch (const std::exception& error) {
        writeToStandardError(std::string("qv: ") + error.what());
        return ExitCode::configError;
    }
    try {
        ShellAlias::sync(Launcher::loadAll(home), home);
    } catch (const std::exception&) {
        // The launcher and its bundle are there; the aliases catch up at the next sync.
    }
    printLine("created: " + launcher->id);
    printLine("settings: " + launcher->directory);
    printLine("starter: " + bundle);
    printLine("Drag it into the Dock, then click to launch.");
    return ExitCode::success;
}

}  // namespace qv::Headless
