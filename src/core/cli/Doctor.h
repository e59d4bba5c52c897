#pragma once

#include "core/cli/Headless.h"
#include "core/store/Launcher.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The health of stored launchers and the reports built on it: "qv doctor", the launcher editor's diagnosis
// and the support report.
namespace qv::Doctor {

// One process that runs a launcher's app executable right now.
struct RunningCopy {
    int32_t pid = 0;
    // The process runs under a sandbox of any kind.
    bool confined = false;
    // The process runs from an app bundle with the app's bundle identifier.
    bool knownToLaunchServices = false;
    // The launcher name the session registry records for the pid.
    std::optional<std::string> session;
    // The registry records this launcher's id for the pid.
    bool isOwnSession = false;

    bool operator==(const RunningCopy&) const = default;
};

struct LauncherState {
    // How the launcher's app or tool resolves.
    struct App {
        enum class Kind { found, resolvedWhenItRuns, unknownMode, notInstalled };
        Kind kind = Kind::notInstalled;
        // The executable's path (found) or the mode (resolvedWhenItRuns, unknownMode).
        std::string text;

        static App found(std::string path) { return {Kind::found, std::move(path)}; }
        static App resolvedWhenItRuns(std::string mode) { return {Kind::resolvedWhenItRuns, std::move(mode)}; }
        static App unknownMode(std::string mode) { return {Kind::unknownMode, std::move(mode)}; }
        static App notInstalled() { return {Kind::notInstalled, {}}; }
        bool operator==(const App&) const = default;
    };

    // How the last session ended, read from its end line.
    struct Outcome {
        enum class Kind { exited, failed };
        Kind kind = Kind::exited;
        int32_t status = 0;
        std::string duration;
        std::string reason;

        static Outcome exited(int32_t status, std::string duration) {
            return {Kind::exited, status, std::move(duration), {}};
        }
        static Outcome failed(std::string reason) { return {Kind::failed, 0, {}, std::move(reason)}; }
        bool operator==(const Outcome&) const = default;
    };

    // The header of the last session in the log and the line that tells how it ended.
    struct LastSession {
        std::string header;
        std::string outcome;
        bool operator==(const LastSession&) const = default;
    };

    App app;
    // The launcher names a project folder and no folder exists there.
    bool projectMissing = false;
    // Ascending by pid; only for apps that were found.
    std::vector<RunningCopy> running;
    std::optional<LastSession> lastSession;

    bool operator==(const LauncherState&) const = default;

    bool needsAttention() const;
    // The date and time of the last session's header.
    std::optional<std::string> lastSessionStart() const;
    std::optional<Outcome> lastOutcome() const;
};

// The outcome text of a session whose header is not followed by an end line.
extern const char* const noRecordText;

// The state of a launcher now (its id and settings are read). Never fails; may block on process and app probes.
LauncherState state(const Launcher& launcher, const std::string& home);
// The last session of a session log, from its last 64 KiB.
std::optional<LauncherState::LastSession> lastSession(const std::string& logPath);
// The parsed form of an outcome line.
std::optional<LauncherState::Outcome> parseOutcome(const std::string& line);

// "qv doctor [<launcher>]".
Headless::ExitCode command(const std::vector<std::string>& arguments, const std::string& home);

// The report: the header, then all launchers in a table or one in full, then the running sessions. Lines are
// joined with "\n", with none after the last.
std::string report(const std::optional<Launcher>& launcher, const std::string& home);
std::vector<std::string> header(const std::string& home, bool anonymous);
std::vector<std::string> table(const std::vector<Launcher>& launchers);
std::vector<std::string> details(const Launcher& launcher, const std::string& home);
// The session block for the registry's pid-to-launcher-name map.
std::vector<std::string> sessions(const std::map<int32_t, std::optional<std::string>>& owners, bool anonymous);
// The lines about running copies of one launcher's app.
std::vector<std::string> runningLines(const std::vector<RunningCopy>& running);

std::string projectText(const LauncherConfig& config, const std::string& home);
std::string appText(const LauncherState::App& app, const std::string& home);
std::string fileText(const std::string& path, const std::string& home);
std::optional<std::int64_t> fileSize(const std::string& path);
std::string sizeText(std::int64_t bytes);
// A path below the home folder as "~/..."; anything else unchanged.
std::string homeRelative(const std::string& path, const std::string& home);
// The name of the running system, from /etc/os-release.
std::string systemName();
// The name in an os-release text: PRETTY_NAME, else NAME, else "Linux".
std::string systemName(const std::string& osRelease);

// The report for support messages: no launcher names, ids, paths or sizes; personal data redacted.
std::string supportReport(const std::string& home);
// One launcher's line of the support report.
std::string supportLine(const LauncherConfig& config, const LauncherState& state, bool hasStarter);
std::string runningSummary(const std::vector<RunningCopy>& running);

}  // namespace qv::Doctor
