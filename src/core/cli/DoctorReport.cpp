/*
 * Builds the text that "qv doctor" prints. It starts with a header about this binary, the system,
 * where the PATH comes from and the launcher store. Then comes either a table of all launchers or
 * the full details of one, and last the qv sessions running now. command checks the arguments and
 * finds the launcher. report joins the three blocks with blank lines between them. details takes
 * the app resolution, the running copies and the last session from state; the helpers here only
 * format that data and probe the file system. They probe it at the moment of the call, so the
 * report shows things as they are when it is printed.
 */
#include "core/catalog/AppCatalog.h"
#include "core/cli/Doctor.h"
#include "core/cli/LaunchCommand.h"
#include "core/files/FileKit.h"
#include "core/files/LoginPath.h"
#include "core/runner/SessionRegistry.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/paths/PlatformPaths.h"
#include "platform/process/ProcessProbes.h"
#include "platform/process/SandboxCheck.h"
#include "platform/terminal/TerminalControl.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qv::Doctor {

namespace {

// The number of characters (not bytes) of a UTF-8 text.
std::size_t characterCount(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "é" is the
    // two bytes C3 A9, and only C3 is counted, giving 1.
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// The text followed by blanks up to `width` characters; a longer text is not cut.
std::string padded(const std::string& text, std::size_t width) {
    const std::size_t count = characterCount(text);
    // A column lines up only when its text fits the width; a longer text pushes the rest of that
    // line to the right.
    return count >= width ? text : text + std::string(width - count, ' ');
}

// Puts one '\n' between lines and none after the last, because printLine adds the final break; an
// empty vector gives an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// stat follows symbolic links, so a link to a folder counts as a directory; any stat failure, such
// as a missing path or no permission, reads as false.
bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Opens and closes the folder only to learn whether it can be listed; the store line marks NOT
// READABLE on false.
bool canList(const std::string& folder) {
    DIR* stream = ::opendir(folder.c_str());
    if (!stream) return false;
    ::closedir(stream);
    return true;
}

// Gives the same program name that versionLine prints, so the header and "qv --version" agree.
std::string programWord() { return BundleInfo::main().isDebugIdentity() ? "qvd" : "qv"; }

std::string orQuestionMark(const std::string& value) { return value.empty() ? "?" : value; }

// Builds the path Contents/MacOS/<executable> inside the bundle without checking that it exists;
// gives "?" when either the bundle path or the executable name is unknown.
std::string executableOfBundle() {
    const BundleInfo& bundle = BundleInfo::main();
    if (bundle.bundlePath.empty() || bundle.executableName.empty()) return "?";
    return FileKit::join({bundle.bundlePath, "Contents", "MacOS", bundle.executableName});
}

// The sandbox probe is asked first; the environment marker, which must be exactly "1", also covers
// the case where the probe is unavailable.
bool runsInsideSession() {
    if (SandboxCheck::available() && SandboxCheck::isSandboxed(::getpid())) return true;
    const char* marker = std::getenv("KESTREL_SANDBOX");
    return marker && std::string(marker) == "1";
}

// Gives the last path component of the process's executable, or the whole path when it has no
// slash, and "?" when the path cannot be found; the text is repaired as UTF-8 so stray bytes do
// not spoil the table.
std::string executableName(int32_t pid) {
    const auto path = executablePath(pid);
    if (!path) return "?";
    const auto slash = path->rfind('/');
    return FileKit::repairUtf8(slash == std::string::npos ? *path : path->substr(slash + 1));
}

}  // namespace

// Replaces the home prefix only at a path boundary. With home "/Users/a", "/Users/a/x" gives
// "~/x", while "/Users/ab" and "/Users/a" itself stay unchanged; an empty home leaves every path
// as it is.
std::string homeRelative(const std::string& path, const std::string& home) {
    if (!home.empty() && path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return "~" + path.substr(home.size());
    return path;
}

// Reads KEY=value lines, skips lines without '=', and strips one pair of matching single or double
// quotes. The first non-empty PRETTY_NAME wins at once, else the last non-empty NAME, else
// "Linux". For example, NAME="Foo" followed by PRETTY_NAME="Foo 1" gives "Foo 1".
std::string systemName(const std::string& osRelease) {
    std::string name;
    std::istringstream lines(osRelease);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (key == "PRETTY_NAME" && !value.empty()) return value;
        if (key == "NAME" && !value.empty()) name = value;
    }
    return name.empty() ? "Linux" : name;
}

std::string systemName() {
    std::ifstream file("/etc/os-release");
    // When neither file opens, the text read is empty and the result falls back to "Linux".
    if (!file) file.open("/usr/lib/os-release");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return systemName(text);
}

// Whole units are truncated below a megabyte: 1023 gives "1023 B", 1024 gives "1 KB", 1048575
// gives "1023 KB", and 1572864 gives "1.5 MB".
std::string sizeText(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1048576) return std::to_string(bytes / 1024) + " KB";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

// No value means stat failed, so callers use this both as a size and as an existence test, as the
// denied and policy lines do.
std::optional<std::int64_t> fileSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::int64_t>(status.st_size);
}

std::string fileText(const std::string& path, const std::string& home) {
    const auto size = fileSize(path);
    // Gives, for example, "~/x.log  (12 KB)", or the path followed by "(missing)" when stat fails.
    return homeRelative(path, home) + (size ? "  (" + sizeText(*size) + ")" : "  (missing)");
}

std::string projectText(const LauncherConfig& config, const std::string& home) {
    if (!config.workDir) {
        return "(none - the session starts in " + PlatformPaths::current().defaultWorkingFolder +
               ", the app opens no folder)";
    }
    std::string text = homeRelative(*config.workDir, home);
    // Expands "~" the same way state does, so this MISSING mark and projectMissing agree.
    if (!isDirectory(FileKit::expand(*config.workDir, home))) text += "  (MISSING)";
    if (config.currentDirectoryEnabled()) text += "  (the current folder replaces it on the command line)";
    return text;
}

// notInstalled breaks out of the switch to the final return, which also covers any value outside
// the listed cases.
std::string appText(const LauncherState::App& app, const std::string& home) {
    switch (app.kind) {
        case LauncherState::App::Kind::found:
            return homeRelative(app.text, home);
        case LauncherState::App::Kind::resolvedWhenItRuns:
            return "(resolved when it runs: " + app.text + ")";
        case LauncherState::App::Kind::unknownMode:
            return "UNKNOWN MODE - nothing installed and no catalog entry called \"" + app.text + "\"";
        case LauncherState::App::Kind::notInstalled:
            break;
    }
    return "NOT FOUND - the app is not installed, or its tool is not in the PATH";
}

std::vector<std::string> header(const std::string& home, bool anonymous) {
    const BundleInfo& bundle = BundleInfo::main();
    const std::string word = programWord();
    std::vector<std::string> lines;
    lines.push_back(word + " " + orQuestionMark(bundle.shortVersion) + " (" + orQuestionMark(bundle.buildVersion) +
                    ") " + (bundle.isDebugIdentity() ? "debug" : "release"));
    lines.push_back("  binary:   " + executableOfBundle());
    lines.push_back("  system:   " + systemName());
    // Seatbelt profiles cannot nest, so the doctor warns here. The launcher name is added only
    // when the report is not anonymous and the variable is set.
    if (runsInsideSession()) {
        std::string warning = "  WARNING:  this copy of " + word + " runs inside a qv session";
        const char* launcher = std::getenv("KESTREL_LAUNCHER");
        if (!anonymous && launcher) warning += std::string(" (launcher \"") + launcher + "\")";
        lines.push_back(warning + ".");
        lines.push_back("            Seatbelt profiles cannot nest, so a launch started from here fails.");
        lines.push_back("            Launchers started from outside any session are unaffected.");
    }
    // The inherited flag chooses which sentence is shown, and each directory found is listed below
    // it, indented 12 spaces to sit under the values.
    const LoginPath::Answer path = LoginPath::answer(home);
    lines.push_back(std::string("  path:     ") +
                    (path.inherited ? "inherited from this terminal - a launcher started from the Dock asks a login "
                                      "shell instead"
                                    : "from a login shell, the same way a launcher started from the Dock asks"));
    for (const auto& directory : path.directories)
        lines.push_back(std::string(12, ' ') + homeRelative(directory, home));
    const std::string store = FileKit::join({home, ".qv/launchers"});
    // Only the store is tested for readability; the logs path on the next line is printed without
    // any check.
    lines.push_back("  store:    " + homeRelative(store, home) + (canList(store) ? "" : "  (NOT READABLE)"));
    lines.push_back("  logs:     " + homeRelative(FileKit::join({home, "Library/Logs/qv"}), home));
    return lines;
}

std::vector<std::string> table(const std::vector<Launcher>& launchers) {
    std::vector<std::string> lines;
    // Each launcher row shows the alias (or the id when there is none) padded to 14 characters,
    // the mode padded to 12, and then the name.
    lines.push_back("launchers (" + std::to_string(launchers.size()) + "), \"qv doctor <launcher>\" for one in full");
    for (const auto& launcher : launchers) {
        lines.push_back("  " + padded(launcher.config.alias.value_or(launcher.id), 14) +
                        padded(launcher.config.mode, 12) + launcher.config.name);
    }
    return lines;
}

std::vector<std::string> runningLines(const std::vector<RunningCopy>& running) {
    if (running.empty()) return {"  running:  no copy of this app is running"};
    std::vector<std::string> lines;
    lines.push_back("  running:  " + std::to_string(running.size()) + " copy of this app already running");
    for (const auto& copy : running) {
        // The LaunchServices flag comes from whether the process runs from a bundle carrying the
        // app's identifier; when it does not, the line warns that a launch would hand its window
        // to that copy.
        lines.push_back("    pid " + padded(std::to_string(copy.pid), 8) +
                        (copy.confined ? "sandboxed" : "unsandboxed") + ", " +
                        (copy.knownToLaunchServices
                             ? "known to LaunchServices"
                             : "NOT known to LaunchServices - a launch would hand its window to it invisibly"));
    }
    return lines;
}

std::vector<std::string> details(const Launcher& launcher, const std::string& home) {
    const LauncherConfig& config = launcher.config;
    const LauncherState current = state(launcher, home);
    AppTable apps = AppCatalog::all();
    // A launcher's own app definition replaces the catalog entry for its mode, just as in state,
    // so the command-line test here and the running-copy collection there see the same table.
    if (config.app) apps[config.mode] = *config.app;
    const bool commandLine = AppCatalog::isCommandMode(config.mode, apps);

    std::vector<std::string> lines;
    lines.push_back("launcher " + config.alias.value_or(launcher.id) + " (" + launcher.id + ")");
    lines.push_back("  name:     " + config.name);
    lines.push_back("  mode:     " + config.mode + (commandLine ? " (command line)" : ""));
    lines.push_back("  project:  " + projectText(config, home));
    lines.push_back("  app:      " + appText(current.app, home));
    if (!config.appArgs.empty()) {
        std::string args;
        // Arguments are joined with single spaces and no quoting, so an argument that contains a
        // space cannot be told apart from two arguments.
        for (std::size_t i = 0; i < config.appArgs.size(); ++i) args += (i ? " " : "") + config.appArgs[i];
        lines.push_back("  args:     " + args);
    }
    lines.push_back("  settings: " + fileText(Launcher::settingsURL(launcher.id, home), home));
    lines.push_back("  rules:    " + fileText(Launcher::rulesURL(launcher.id, home), home));
    lines.push_back("  starter:  " +
                    (launcher.bundleURL ? homeRelative(*launcher.bundleURL, home) : "(none in the Dock folder)"));
    lines.push_back(std::string("  observe:  ") + (config.observeEnabled() ? "on" : "off"));
    // state collects no running copies for command-line modes, so the running lines would carry no
    // information for them.
    if (!commandLine) {
        for (auto& line : runningLines(current.running)) lines.push_back(std::move(line));
    }
    lines.push_back("  log:      " + fileText(Launcher::logURL(launcher.id, home), home));
    if (current.lastSession) {
        lines.push_back("    started " + current.lastSession->header);
        lines.push_back("    ended   " + current.lastSession->outcome);
    }
    const std::string denied = Launcher::deniedLogURL(launcher.id, home);
    // Denied and policy files appear only when they exist, while settings, rules and log always
    // appear, marked missing when absent.
    if (fileSize(denied)) lines.push_back("  denied:   " + fileText(denied, home));
    const std::string snapshot = Launcher::rulesSnapshotURL(launcher.id, home);
    if (fileSize(snapshot)) lines.push_back("  policy:   " + fileText(snapshot, home));
    return lines;
}

std::vector<std::string> sessions(const std::map<int32_t, std::optional<std::string>>& owners, bool anonymous) {
    if (owners.empty()) return {"qv sessions running now: none"};
    std::vector<std::string> lines;
    lines.push_back("qv sessions running now: " + std::to_string(owners.size()));
    for (const auto& [pid, name] : owners) {
        // No name gives "no launcher", and an anonymous report gives "a launcher" so that names
        // stay hidden. The map is ordered by key, so rows come in ascending pid order.
        const std::string who = !name ? "no launcher" : anonymous ? "a launcher" : "launcher \"" + *name + "\"";
        lines.push_back("  pid " + padded(std::to_string(pid), 8) + padded(executableName(pid), 22) + who);
    }
    return lines;
}

std::string report(const std::optional<Launcher>& launcher, const std::string& home) {
    std::vector<std::string> lines = header(home, false);
    lines.emplace_back();
    // The launcher store is loaded only for the table; with a launcher given, only its own details
    // are built.
    for (auto& line : launcher ? details(*launcher, home) : table(Launcher::loadAll(home)))
        lines.push_back(std::move(line));
    lines.emplace_back();
    for (auto& line : sessions(SessionRegistry::launchers(home), false)) lines.push_back(std::move(line));
    return joinLines(lines);
}

// With no arguments, it prints the overview of all launchers. Any argument that starts with '-'
// gives the usage status 64. Otherwise only the first argument is looked up and any others are
// ignored; an unknown name goes to standard error with status 65.
Headless::ExitCode command(const std::vector<std::string>& arguments, const std::string& home) {
    if (arguments.empty()) {
        Headless::printLine(report(std::nullopt, home));
        return Headless::ExitCode::success;
    }
    for (const auto& word : arguments) {
        if (word.starts_with('-')) {
            Headless::printLine("usage: qv doctor [<launcher>]");
            return Headless::ExitCode::usage;
        }
    }
    const auto launcher = Headless::findLauncher(arguments.front(), home);
    if (!launcher) {
        writeToStandardError("qv: there is no launcher called \"" + FileKit::repairUtf8(arguments.front()) +
                             "\". Run \"qv list\" to see the ones you have.");
        return Headless::ExitCode::configError;
    }
    Headless::printLine(report(launcher, home));
    return Headless::ExitCode::success;
}

}  // namespace qv::Doctor
