#pragma once

#include "core/catalog/AppDefinition.h"
#include "core/observe/ViolationMonitor.h"
#include "core/runner/PreparedLaunch.h"
#include "core/runner/RunningSandbox.h"
#include "core/runner/SandboxRunner.h"
#include "core/runner/SessionMarkers.h"
#include "core/store/LauncherConfig.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv {

// One run of a launcher, shared by the command line and the GUI: finds a running copy of the app that would
// take the launch over, writes what the session hands its processes (rules snapshot, zsh folder, denied log
// and its monitor), starts the prepared launch, and at the end writes the end line and judges the ending.
// The caller writes the session header first, asks the user about a running copy and waits for the child.
class LaunchSession {
public:
    using Clock = std::chrono::system_clock;

    // Whether a running copy may take the request over.
    enum class Handover {
        none,      // no copy stood in the way, or nobody was asked
        harmless,  // the copy runs in a session of this very launcher
        accepted,  // the user chose to continue anyway
    };

    // How a run that started in place ended.
    struct Outcome {
        enum class Kind {
            failed,      // a non-zero exit status (`status`)
            finished,    // a normal end
            quitEarly,   // an app ended with 0 in under 8 s and nothing was expected to take the request over
            handedOver,  // the same short end, expected because a running copy took the request over
        };
        Kind kind = Kind::finished;
        int32_t status = 0;
        bool operator==(const Outcome&) const = default;
    };

    // What a start hands to the runner.
    struct SetUp {
        SessionMarkers markers;
        std::shared_ptr<ViolationMonitor> monitor;
    };

    // `fileID` names the session's files (the launcher's id, or the slug of its name without a stored
    // launcher); `logURL` is the session log.
    LaunchSession(std::string fileID, std::optional<std::string> launcherID, LauncherConfig config,
                  PreparedLaunch prepared, AppTable apps, std::string home, std::string logURL);

    const std::string& fileID() const { return fileID_; }
    const std::optional<std::string>& launcherID() const { return launcherID_; }
    const LauncherConfig& config() const { return config_; }
    const PreparedLaunch& prepared() const { return prepared_; }
    const std::string& logURL() const { return logURL_; }
    Handover handover() const { return handover_; }
    Clock::time_point startedAt() const { return startedAt_; }
    double runtime() const { return runtime_; }

    // The user chose "Continue anyway": a copy that takes the request over is expected.
    void acceptHandover() { handover_ = Handover::accepted; }

    // The running copy the user must be asked about; notes every copy in the log. A copy in this launcher's
    // own session is no question: the handover becomes harmless and nothing is returned.
    std::optional<SandboxRunner::RunningInstance> runningCopy();

    // Writes the rules snapshot and the zsh folder, makes the monitor when denials are recorded, and returns
    // the markers. Failures leave the matching marker out; they never stop a launch.
    SetUp setUp();

    // Starts the launch as a child of this process; a failure is noted in the log and rethrown.
    std::unique_ptr<RunningSandbox> startDirect(bool ownsTerminal);
    // Starts the launch in a terminal window; with `wait`, returns when that session has ended. A failure is
    // noted in the log and rethrown.
    void startInTerminal(bool wait);

    // After a direct start has ended: writes the end line and judges the ending.
    Outcome finish(int32_t status);
    Outcome finish(int32_t status, Clock::time_point now);

    // Runs shorter than this that end with 0 count as quick exits for apps.
    static constexpr double quickExitSeconds = 8.0;

private:
    void noteFailure(const std::exception& error);

    std::string fileID_;
    std::optional<std::string> launcherID_;
    LauncherConfig config_;
    PreparedLaunch prepared_;
    AppTable apps_;
    std::string home_;
    std::string logURL_;
    Handover handover_ = Handover::none;
    Clock::time_point startedAt_;
    double runtime_ = 0;
};

}  // namespace qv
