/*
 * Finds a running copy of an app-table mode and can bring its windows forward. runningInstance
 * first looks for processes inside a bundle with the definition's identifier, then for processes
 * of the resolved executable. describe adds the pid's sandbox state and the launcher the session
 * registry records for it. bringToFront waits on a detached thread and then activates only the
 * first copy still running.
 */
#include "core/catalog/AppCatalog.h"
#include "core/runner/ProcessOwnership.h"
#include "core/runner/SandboxRunner.h"
#include "core/runner/SessionRegistry.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/process/ProcessProbes.h"
#include "platform/process/WindowActivation.h"

#include <chrono>
#include <map>
#include <thread>

namespace qv::SandboxRunner {
namespace {

struct RunningApp {
    int32_t pid = 0;
    std::string name;
};

// The running processes whose executable lies in an app bundle with this identifier, in table order.
std::vector<RunningApp> runningApplications(const std::string& bundleID) {
    std::vector<RunningApp> apps;
    // Each bundle's info is read once per scan, however many of its processes are listed.
    std::map<std::string, BundleInfo> bundles;
    for (const auto& row : processTable()) {
        const auto executable = executablePath(row.pid);
        if (!executable) continue;
        const std::string bundle = BundleInfo::bundleContaining(*executable);
        if (bundle.empty()) continue;
        auto found = bundles.find(bundle);
        if (found == bundles.end()) found = bundles.emplace(bundle, BundleInfo::read(bundle)).first;
        if (found->second.identifier != bundleID) continue;
        const auto& info = found->second;
        // The display name is preferred; both may be empty, which the caller handles.
        apps.push_back({row.pid, !info.displayName.empty() ? info.displayName : info.name});
    }
    return apps;
}

// Only table modes without a command qualify; "term", "exec" and command modes give nullptr.
const AppDefinition* appDefinition(const std::string& mode, const AppTable& apps) {
    if (mode == "term" || mode == "exec") return nullptr;
    const auto found = apps.find(mode);
    if (found == apps.end() || found->second.command) return nullptr;
    return &found->second;
}

RunningInstance describe(std::string name, int32_t pid, bool knownToLaunchServices, const std::string& home) {
    RunningInstance instance{std::move(name), pid, knownToLaunchServices, isSandboxed(pid), {}, {}};
    // The registry is read anew on each call.
    const auto sessions = SessionRegistry::live(home);
    if (const auto session = sessions.find(pid); session != sessions.end()) {
        instance.session = session->second.launcher;
        instance.sessionID = session->second.launcherID;
    }
    return instance;
}

}  // namespace

std::optional<RunningInstance> runningInstance(const std::string& mode, const AppTable& apps, const std::string& home) {
    const AppDefinition* definition = appDefinition(mode, apps);
    if (!definition) return std::nullopt;
    if (definition->bundle && !definition->bundle->empty()) {
        const auto running = runningApplications(*definition->bundle);
        if (!running.empty()) {
            const auto& first = running.front();
            // The bundle identifier match marks the copy as known to Launch Services; an empty
            // name falls back to the mode.
            return describe(first.name.empty() ? mode : first.name, first.pid, true, home);
        }
    }
    const auto executable = AppCatalog::cachedExecutable(*definition, true, home);
    if (!executable) return std::nullopt;
    // The executable fallback takes the first matching pid and marks the copy as not known to
    // Launch Services.
    const auto pids = processIDs(*executable, processTable());
    if (pids.empty()) return std::nullopt;
    return describe(AppCatalog::displayName(mode, apps), pids.front(), false, home);
}

void bringToFront(const std::string& mode, const AppTable& apps, double after) {
    const AppDefinition* definition = appDefinition(mode, apps);
    if (!definition || !definition->bundle || definition->bundle->empty()) return;
    // Only a copy that still runs is raised: an app that quit meanwhile is not started again unconfined.
    std::thread([bundleID = *definition->bundle, after] {
        // `after` is in seconds and may be fractional.
        std::this_thread::sleep_for(std::chrono::duration<double>(after));
        const auto running = runningApplications(bundleID);
        if (!running.empty()) activateWindowsOf(running.front().pid);
    }).detach();
}

}  // namespace qv::SandboxRunner
