/*
 * Builds the plain-text support report: the doctor header, one line per launcher, then the session
 * list. Header lines, modes, failure reasons and session lines go through Redact::clean. Each
 * launcher line reports only its mode and states, never its name. The lines are joined by single
 * line breaks, with none at the end.
 */
#include "core/cli/Doctor.h"
#include "core/logging/Redact.h"
#include "core/runner/SessionRegistry.h"

namespace qv::Doctor {

namespace {

// Any kind other than the three listed, notInstalled included, falls through to "NOT INSTALLED".
std::string appState(const LauncherState::App& app) {
    switch (app.kind) {
        case LauncherState::App::Kind::found:
            return "installed";
        case LauncherState::App::Kind::resolvedWhenItRuns:
            return "resolved at launch";
        case LauncherState::App::Kind::unknownMode:
            return "UNKNOWN MODE";
        case LauncherState::App::Kind::notInstalled:
            break;
    }
    return "NOT INSTALLED";
}

// The checks run in order. A launcher never started says so. One that ran but has no recoverable
// outcome gives "no record". A failure shows its redacted reason. Otherwise the status is followed
// by the stored duration text.
std::string lastText(const LauncherState& state) {
    if (!state.lastSession) return "never started";
    const auto outcome = state.lastOutcome();
    if (!outcome) return "no record";
    if (outcome->kind == LauncherState::Outcome::Kind::failed) return "failed, " + Redact::clean(outcome->reason);
    return "exit " + std::to_string(outcome->status) + " after " + outcome->duration;
}

}  // namespace

// No copies gives "no" rather than "0". Copies that are confined yet unknown to Launch Services
// count as leftovers: three copies with one such give "3, 1 from an earlier qv session".
std::string runningSummary(const std::vector<RunningCopy>& running) {
    if (running.empty()) return "no";
    std::size_t leftOver = 0;
    for (const auto& copy : running) {
        if (copy.confined && !copy.knownToLaunchServices) ++leftOver;
    }
    std::string text = std::to_string(running.size());
    if (leftOver > 0) text += ", " + std::to_string(leftOver) + " from an earlier qv session";
    return text;
}

std::string supportLine(const LauncherConfig& config, const LauncherState& state, bool hasStarter) {
    // "none" means there is no work folder, "MISSING" means there is one that state reports as
    // absent, and "yes" covers everything else.
    const std::string project = !config.workDir ? "none" : state.projectMissing ? "MISSING" : "yes";
    // A mode made from an app's or a file's name may carry a personal name, so it is redacted like the rest.
    return "  mode: " + Redact::clean(config.mode) + "  project: " + project + "  app: " + appState(state.app) +
           "  starter: " + (hasStarter ? "yes" : "no") + "  observe: " + (config.observeEnabled() ? "on" : "off") +
           "  running: " + runningSummary(state.running) + "  last: " + lastText(state);
}

std::string supportReport(const std::string& home) {
    std::vector<std::string> lines;
    for (const auto& line : header(home, true)) lines.push_back(Redact::clean(line));
    lines.emplace_back();
    const auto launchers = Launcher::loadAll(home);
    lines.push_back("launchers (" + std::to_string(launchers.size()) + "), without their names");
    for (const auto& launcher : launchers)
        lines.push_back(supportLine(launcher.config, state(launcher, home), launcher.bundleURL.has_value()));
    lines.emplace_back();
    for (const auto& line : sessions(SessionRegistry::launchers(home), true)) lines.push_back(Redact::clean(line));

    std::string text;
    // A break goes before every line but the first, so blank entries become empty lines and the
    // text has no trailing break.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace qv::Doctor
