/*
 * Drives one launcher run from set-up to verdict. runningCopy may mark the handover harmless
 * before a start, and acceptHandover marks it accepted. setUp writes the session files and builds
 * the optional violation monitor. startDirect or startInTerminal pass these to the sandbox runner,
 * logging any failure before rethrowing it. After a direct start, finish logs the exit line and
 * uses handover_ and the runtime to tell a quick quit from an expected handover.
 */
#include "core/session/LaunchSession.h"

#include "core/catalog/AppCatalog.h"
#include "core/cli/LaunchCommand.h"
#include "core/cli/SessionLog.h"
#include "core/policy/PolicyLookup.h"
#include "core/session/SessionFiles.h"
#include "core/store/Launcher.h"

namespace qv {

LaunchSession::LaunchSession(std::string fileID, std::optional<std::string> launcherID, LauncherConfig config,
                             PreparedLaunch prepared, AppTable apps, std::string home, std::string logURL)
    : fileID_(std::move(fileID)),
      launcherID_(std::move(launcherID)),
      config_(std::move(config)),
      prepared_(std::move(prepared)),
      apps_(std::move(apps)),
      home_(std::move(home)),
      logURL_(std::move(logURL)),
      startedAt_(Clock::now()) {}

std::optional<SandboxRunner::RunningInstance> LaunchSession::runningCopy() {
    auto copy = SandboxRunner::runningInstance(config_.mode, apps_, home_);
    if (!copy) return std::nullopt;
    Headless::appendLog("already running: " + Headless::describe(*copy) + "\n", logURL_);
    // A copy whose session id equals this launcher's id was started by the same launcher, so the
    // user is not asked. It is logged but not returned.
    if (launcherID_ && copy->sessionID && *copy->sessionID == *launcherID_) {
        handover_ = Handover::harmless;
        return std::nullopt;
    }
    return copy;
}

LaunchSession::SetUp LaunchSession::setUp() {
    SetUp result;
    SessionMarkers& markers = result.markers;
    if (config_.observeEnabled()) {
        const std::string deniedLog = Launcher::deniedLogURL(fileID_, home_);
        // The lookup is shared into the lambda so it lives as long as the monitor that calls it. A
        // path with no matching rule yields none.
        auto lookup = std::make_shared<PolicyLookup>(prepared_.policy);
        ViolationMonitor::Options options;
        options.home = home_;
        options.logURL = deniedLog;
        options.lookup = [lookup](const std::string& path) -> std::optional<AccessRule> {
            const auto match = lookup->lookup(path);
            return match ? std::optional(match->rule) : std::nullopt;
        };
        result.monitor = std::make_shared<ViolationMonitor>(std::move(options));
        // The header is written as the monitor is made, so it precedes every denial line in that
        // log.
        result.monitor->writeHeader(config_.name, config_.mode);
        markers.deniedLogPath = deniedLog;
    }
    markers.launcher = config_.name;
    markers.launcherID = launcherID_;
    markers.roots = prepared_.extraWritablePaths();
    // A failed snapshot returns none, which leaves rulesPath absent without stopping the launch.
    markers.rulesPath = SessionFiles::writeRulesSnapshot(prepared_, Launcher::rulesSnapshotURL(fileID_, home_), home_);
    SessionFiles::addZshFolder(markers, Launcher::zshDirectory(fileID_, home_), home_);
    return result;
}

void LaunchSession::noteFailure(const std::exception& error) {
    Headless::appendLog(std::string("failed: ") + error.what() + "\n", logURL_);
}

std::unique_ptr<RunningSandbox> LaunchSession::startDirect(bool ownsTerminal) {
    const SetUp prepared = setUp();
    // Reset here so set-up time is not counted in the runtime that finish judges.
    startedAt_ = Clock::now();
    std::unique_ptr<RunningSandbox> running;
    try {
        running = SandboxRunner::launch(prepared_, home_, logURL_, ownsTerminal, prepared.markers, prepared.monitor);
    } catch (const std::exception& error) {
        noteFailure(error);
        throw;
    }
    // Reached only when launch returned without throwing.
    SandboxRunner::bringToFront(config_.mode, apps_, 1.0);
    return running;
}

void LaunchSession::startInTerminal(bool wait) {
    const SetUp prepared = setUp();
    try {
        SandboxRunner::launchInTerminal(prepared_, home_, config_.terminal, prepared.markers, prepared.monitor, wait);
    } catch (const std::exception& error) {
        noteFailure(error);
        throw;
    }
}

LaunchSession::Outcome LaunchSession::finish(int32_t status) { return finish(status, Clock::now()); }

LaunchSession::Outcome LaunchSession::finish(int32_t status, Clock::time_point now) {
    runtime_ = std::chrono::duration<double>(now - startedAt_).count();
    Headless::appendLog(Headless::exitTrailer(status, runtime_), logURL_);
    if (status != 0) return {Outcome::Kind::failed, status};
    // Command-mode launches, and runs of 8 s or more, finish normally. For an app with handover
    // none, status 0 after 3.2 s gives quitEarly, while 9 s gives finished.
    if (AppCatalog::isCommandMode(config_.mode, apps_) || runtime_ >= quickExitSeconds) return {};
    // Only quick zero exits of apps reach this point, so the handover alone picks between
    // quitEarly and handedOver.
    switch (handover_) {
        case Handover::none:
            return {Outcome::Kind::quitEarly, 0};
        case Handover::harmless:
            Headless::appendLog("this launcher's own session took the request over, as expected\n", logURL_);
            break;
        case Handover::accepted:
            Headless::appendLog("the running copy took the request over, as the warning said it would\n", logURL_);
            break;
    }
    return {Outcome::Kind::handedOver, 0};
}

}  // namespace qv
