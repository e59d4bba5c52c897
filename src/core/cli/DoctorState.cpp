/*
 * Works out what the doctor reports for one launcher: whether its project folder exists, how its
 * mode resolves to an app, which copies of that app are running and in whose session, and how its
 * last logged session ended. state is the entry point. lastSession reads the launcher's log from
 * its tail, and parseOutcome turns the closing line into an Outcome. The LauncherState methods
 * then summarize the result for callers.
 */
#include "core/catalog/AppCatalog.h"
#include "core/cli/Doctor.h"
#include "core/cli/TerminalEscapes.h"
#include "core/files/FileKit.h"
#include "core/runner/SessionRegistry.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/process/ProcessProbes.h"
#include "platform/process/ProcessTable.h"
#include "platform/process/SandboxCheck.h"

#include <sys/stat.h>

#include <charconv>
#include <sstream>

namespace qv::Doctor {

// This is the outcome used when a session header is found but no exit or failure line follows it.
const char* const noRecordText = "no record - the session is still running, or qv was killed before it ended";

namespace {

// Only the last 65536 bytes of the log are read, so a session whose "=== " marker lies further
// back is not found.
constexpr std::int64_t tailBytes = 65536;

// "a\n\nb\n" gives "a", "", "b", "": empty lines and a trailing empty piece are kept, and empty
// text gives one empty string.
std::vector<std::string> splitKeepingEmpty(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The process runs from an app bundle whose identifier is the app's.
bool runsFromBundle(int32_t pid, const std::string& bundleID) {
    // Without this guard, an empty identifier would match any bundle that has no identifier.
    if (bundleID.empty()) return false;
    const auto executable = executablePath(pid);
    if (!executable) return false;
    const std::string bundle = BundleInfo::bundleContaining(*executable);
    return !bundle.empty() && BundleInfo::read(bundle).identifier == bundleID;
}

}  // namespace

// True when the mode is unknown or its app is not installed, when the project is missing, when any
// last session is recorded, or when any running copy does not belong to this launcher's own
// session.
bool LauncherState::needsAttention() const {
    if (app.kind == App::Kind::unknownMode || app.kind == App::Kind::notInstalled) return true;
    if (projectMissing || lastSession) return true;
    for (const auto& copy : running) {
        if (!copy.isOwnSession) return true;
    }
    return false;
}

// Takes the first two whitespace-separated words of the header, so "A B rest" gives "A B"; a
// header with fewer words is returned whole.
std::optional<std::string> LauncherState::lastSessionStart() const {
    if (!lastSession) return std::nullopt;
    std::istringstream words(lastSession->header);
    std::string date;
    std::string time;
    if (words >> date >> time) return date + " " + time;
    return lastSession->header;
}

// Gives no value when there is no session, and also when the closing line is unrecognised, which
// includes noRecordText.
std::optional<LauncherState::Outcome> LauncherState::lastOutcome() const {
    if (!lastSession) return std::nullopt;
    return parseOutcome(lastSession->outcome);
}

// "failed: x" gives failed("x"), and "--- exit 3 after 12s" gives exited(3, "12s"). A leading '+'
// is dropped because from_chars rejects it, and "-1" is accepted. The number must be consumed
// whole, so "3x" fails, and the offset 7 is the length of " after ".
std::optional<LauncherState::Outcome> parseOutcome(const std::string& line) {
    static const std::string failed = "failed: ";
    static const std::string exited = "--- exit ";
    if (line.starts_with(failed)) return LauncherState::Outcome::failed(line.substr(failed.size()));
    if (!line.starts_with(exited)) return std::nullopt;
    const std::string rest = line.substr(exited.size());
    const auto after = rest.find(" after ");
    if (after == std::string::npos) return std::nullopt;
    std::string number = rest.substr(0, after);
    if (number.starts_with('+')) number.erase(0, 1);
    if (number.empty() || number == "-") return std::nullopt;
    int32_t status = 0;
    const char* begin = number.data();
    const char* end = begin + number.size();
    const auto [stop, error] = std::from_chars(begin, end, status);
    if (error != std::errc() || stop != end) return std::nullopt;
    return LauncherState::Outcome::exited(status, rest.substr(after + 7));
}

// An unreadable log gives no value. Terminal escapes are stripped first so the markers can be
// found. The header is the text after the last "=== " on the latest line that contains it, and the
// outcome is the latest exit or failure line after that header.
std::optional<LauncherState::LastSession> lastSession(const std::string& logPath) {
    const auto tail = FileKit::readTail(logPath, tailBytes);
    if (!tail) return std::nullopt;
    const auto lines = splitKeepingEmpty(stripTerminalEscapes(*tail));
    std::size_t headerIndex = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i].find("=== ") != std::string::npos) {
            headerIndex = i;
            break;
        }
    }
    if (headerIndex == lines.size()) return std::nullopt;
    LauncherState::LastSession session;
    session.header = lines[headerIndex].substr(lines[headerIndex].find("=== ") + 4);
    session.outcome = noRecordText;
    for (std::size_t i = lines.size(); i-- > headerIndex + 1;) {
        // This matches "--- exit" with no space, while parseOutcome needs "--- exit ", so such a
        // line may be recorded here yet parse to no outcome.
        if (lines[i].starts_with("--- exit") || lines[i].starts_with("failed: ")) {
            session.outcome = lines[i];
            break;
        }
    }
    return session;
}

LauncherState state(const Launcher& launcher, const std::string& home) {
    const LauncherConfig& config = launcher.config;
    AppTable apps = AppCatalog::all();
    if (config.app) apps[config.mode] = *config.app;

    LauncherState result;
    // Launches expand "~" in a stored folder, so the check does too.
    if (config.workDir) result.projectMissing = !isDirectory(FileKit::expand(*config.workDir, home));

    const auto definition = apps.find(config.mode);
    if (definition == apps.end()) {
        // A mode missing from the table is not an error for "term" and "exec", whose program is
        // only known when the session runs.
        const bool shell = config.mode == "term" || config.mode == "exec";
        result.app =
            shell ? LauncherState::App::resolvedWhenItRuns(config.mode) : LauncherState::App::unknownMode(config.mode);
    } else if (const auto executable = AppCatalog::cachedExecutable(definition->second, true, home)) {
        result.app = LauncherState::App::found(*executable);
    } else {
        result.app = LauncherState::App::notInstalled();
    }

    // Running copies are collected only for a found app of a mode that is not a command-line mode;
    // the copies are matched by the app's executable path in the process table.
    if (result.app.kind == LauncherState::App::Kind::found && !AppCatalog::isCommandMode(config.mode, apps)) {
        // A definition without a bundle identifier gives an empty one, so runsFromBundle reports
        // every copy as unknown to LaunchServices.
        const std::string bundleID = definition->second.bundle.value_or("");
        const auto pids = processIDs(result.app.text, processTable());
        if (!pids.empty()) {
            const auto live = SessionRegistry::live(home);
            const bool canCheck = SandboxCheck::available();
            for (const int32_t pid : pids) {
                RunningCopy copy;
                copy.pid = pid;
                // Without the sandbox probe, every copy is reported as unconfined.
                copy.confined = canCheck && SandboxCheck::isSandboxed(pid);
                copy.knownToLaunchServices = runsFromBundle(pid, bundleID);
                if (const auto entry = live.find(pid); entry != live.end()) {
                    copy.session = entry->second.launcher;
                    // A copy is the launcher's own only when the session registry maps its pid to
                    // this launcher's id.
                    copy.isOwnSession = entry->second.launcherID == launcher.id;
                }
                result.running.push_back(std::move(copy));
            }
        }
    }

    // The last session is read from the log whatever the app's state, even for an unknown mode.
    result.lastSession = lastSession(Launcher::logURL(launcher.id, home));
    return result;
}

}  // namespace qv::Doctor
