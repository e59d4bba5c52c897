/*
 * Works out how the frontmost process is protected by inspecting the process tree through
 * SystemProbes, which tests can fake. foregroundProtection branches on the process's sandbox
 * state. A sandboxed process, or any process when detection is unavailable, is walked upward with
 * sessionOwner; an unconfined one is searched downward with hostedProcesses. Both recognize a
 * session by a known pid, by a qv command line's arguments, or by the
 * KESTREL_SANDBOX/KESTREL_LAUNCHER environment markers. Fixed limits bound the ancestor walk, the
 * hosted sessions and the argument reads.
 */
#include "core/runner/ProcessOwnership.h"

#include "core/logging/Log.h"
#include "platform/process/SandboxCheck.h"

#include <algorithm>
#include <cctype>
#include <source_location>
#include <unordered_map>
#include <unordered_set>

namespace qv {
namespace {

// Bounds: the upward walk stops after 32 visited processes, the downward search after 64 sessions,
// and at most 64 argument reads are shared across one search.
constexpr int ancestorWalkLimit = 32;
constexpr std::size_t hostedSessionLimit = 64;
constexpr int argumentReadBudget = 64;

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Matches case-insensitively on the file name, so "/usr/local/bin/QV" counts.
bool isCommandLineTool(const std::optional<std::string>& executable) {
    if (!executable) return false;
    std::string file = lastComponent(*executable);
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return std::tolower(c); });
    return file == "qv";
}

// Groups copies of the table rows by parent pid for the downward search.
std::unordered_map<int32_t, std::vector<ProcessEntry>> childrenByParent(const std::vector<ProcessEntry>& table) {
    std::unordered_map<int32_t, std::vector<ProcessEntry>> children;
    for (const auto& row : table) children[row.parent].push_back(row);
    return children;
}

}  // namespace

const std::set<std::string>& interpreterHosts() {
    static const std::set<std::string> hosts = {"node", "bun", "deno", "python", "python3", "ruby", "perl", "php",
                                                "java", "sh",  "bash", "zsh",    "env",     "uv",   "uvx",  "npx"};
    return hosts;
}

bool detectsSandbox() {
    // The static lambda runs once, so the check and its warning happen at most once per process.
    static const bool available = [] {
        const bool works = SandboxCheck::available();
        if (!works) {
            const NkLogger tagged{std::string("SandboxInspector"), log.logger().handler};
            tagged.write(LogLevels::warning, "sandbox_check is not available, the frontmost app cannot be inspected",
                         nullptr, std::source_location::current());
        }
        return works;
    }();
    return available;
}

// Short-circuits: no per-pid probe is made when detection is unavailable.
bool isSandboxed(int32_t pid) { return detectsSandbox() && SandboxCheck::isSandboxed(pid); }

SystemProbes SystemProbes::live() {
    SystemProbes probes;
    probes.parent = parentProcessID;
    probes.executable = executablePath;
    probes.arguments = processArguments;
    // Adapts the probe's (name, pid) argument order to the (pid, name) signature.
    probes.marker = [](int32_t pid, const std::string& name) { return processEnvironmentValue(name, pid); };
    probes.sandboxed = isSandboxed;
    probes.table = processTable;
    // Captured once here; the searches read this flag instead of calling again.
    probes.detectsSandbox = qv::detectsSandbox();
    return probes;
}

std::optional<SessionOwner> commandLineOwner(int32_t pid, const SessionLookup& lookup, const SystemProbes& probes) {
    const auto args = probes.arguments(pid);
    // The subcommand must be args[1], so a bare "qv" yields nullopt.
    if (args.size() < 2) return std::nullopt;
    if (args[1] == "launch") {
        // For ["qv","launch","--id","abc"] with launchers {"abc": "Code"} the result is named
        // "Code"; a missing value or unknown id gives an unnamed session.
        const auto id = std::find(args.begin() + 1, args.end(), "--id");
        if (id != args.end() && id + 1 != args.end() && !lookup.launchers.empty()) {
            const auto launcher = lookup.launchers.find(*(id + 1));
            if (launcher != lookup.launchers.end()) return SessionOwner::named(launcher->second);
        }
        return SessionOwner::unnamed();
    }
    // Any other subcommand gives nullopt so the caller keeps looking.
    if (args[1] == "run") return SessionOwner::unnamed();
    return std::nullopt;
}

std::optional<SessionOwner> sessionOwner(int32_t pid, const std::map<int32_t, SessionOwner>& sessions,
                                         const SessionLookup& lookup, const SystemProbes& probes) {
    std::unordered_set<int32_t> visited;
    for (std::optional<int32_t> current = pid; current;) {
        const int32_t p = *current;
        // Pids below 2 end the walk. A revisited pid is rechecked once and then ends it, so a
        // parent cycle cannot loop.
        if (p < 2 || static_cast<int>(visited.size()) >= ancestorWalkLimit) break;
        if (const auto found = sessions.find(p); found != sessions.end()) return found->second;
        if (isCommandLineTool(probes.executable(p))) {
            if (auto owner = commandLineOwner(p, lookup, probes)) return owner;
        }
        if (!visited.insert(p).second) break;
        current = probes.parent(p);
    }
    // The markers are read from the starting process only, never from its ancestors.
    if (!probes.marker(pid, "KESTREL_SANDBOX")) return std::nullopt;
    if (auto launcher = probes.marker(pid, "KESTREL_LAUNCHER")) return SessionOwner::named(std::move(*launcher));
    return SessionOwner::unnamed();
}

std::vector<std::string> candidateNames(int32_t pid, const std::optional<std::string>& name,
                                        const std::optional<std::string>& executable, const SystemProbes& probes,
                                        int& budget) {
    std::vector<std::string> names;
    if (name) names.push_back(*name);
    if (executable) names.push_back(lastComponent(*executable));
    // With no table name and no executable, one budgeted read supplies args[0]'s file name.
    if (names.empty()) {
        if (budget <= 0) return names;
        --budget;
        const auto args = probes.arguments(pid);
        if (!args.empty()) names.push_back(lastComponent(args[0]));
        return names;
    }
    const bool interpreter =
        std::any_of(names.begin(), names.end(), [](const std::string& n) { return interpreterHosts().contains(n); });
    // For an interpreter, e.g. "node", one budgeted read adds the file names of args[0] and
    // args[1], such as "node" and "cli.js". The caller's budget shrinks across calls.
    if (!interpreter || budget <= 0) return names;
    --budget;
    const auto args = probes.arguments(pid);
    if (!args.empty()) names.push_back(lastComponent(args[0]));
    if (args.size() >= 2) names.push_back(lastComponent(args[1]));
    return names;
}

HostedProcesses hostedProcesses(int32_t pid, const std::map<int32_t, SessionOwner>& sessions,
                                const SessionLookup& lookup, const SystemProbes& probes) {
    // The process table is read once per search.
    const auto children = childrenByParent(probes.table());
    const auto childrenOf = [&](int32_t parent) {
        const auto found = children.find(parent);
        return found == children.end() ? std::vector<ProcessEntry>{} : found->second;
    };
    int budget = argumentReadBudget;
    // The app itself is marked visited so it is never counted as one of its own hosted processes.
    std::unordered_set<int32_t> visited{pid};
    HostedProcesses result;
    std::set<std::string> unprotected;
    std::vector<ProcessEntry> stack = childrenOf(pid);
    while (!stack.empty()) {
        if (result.sessions.size() >= hostedSessionLimit) break;
        const ProcessEntry entry = stack.back();
        stack.pop_back();
        if (!visited.insert(entry.pid).second) continue;
        const auto executable = probes.executable(entry.pid);
        // A process recognized as a session is recorded and its children are not searched, so
        // nested sessions are not counted again.
        if (const auto found = sessions.find(entry.pid); found != sessions.end()) {
            result.sessions.push_back(found->second);
            continue;
        }
        if (isCommandLineTool(executable)) {
            if (auto owner = commandLineOwner(entry.pid, lookup, probes)) {
                result.sessions.push_back(std::move(*owner));
                continue;
            }
        }
        // Markers count only for a process that is itself sandboxed.
        if (probes.sandboxed(entry.pid) && probes.marker(entry.pid, "KESTREL_SANDBOX")) {
            const auto launcher = probes.marker(entry.pid, "KESTREL_LAUNCHER");
            result.sessions.push_back(launcher ? SessionOwner::named(*launcher) : SessionOwner::unnamed());
            continue;
        }
        if (!lookup.launcherCommands.empty()) {
            // The first candidate name that is a launcher command ends the name check. It is
            // recorded as unprotected only when unsandboxed, and the search goes on into its
            // children either way.
            for (const auto& name : candidateNames(entry.pid, entry.name, executable, probes, budget)) {
                if (!lookup.launcherCommands.contains(name)) continue;
                if (!probes.sandboxed(entry.pid)) unprotected.insert(name);
                break;
            }
        }
        const auto grandchildren = childrenOf(entry.pid);
        stack.insert(stack.end(), grandchildren.begin(), grandchildren.end());
    }
    // The set makes the names distinct and sorted.
    result.unprotected.assign(unprotected.begin(), unprotected.end());
    return result;
}

ForegroundProtection foregroundProtection(int32_t pid, const SessionLookup& lookup, const SystemProbes& probes) {
    // Without detection every pid takes this branch, and a pid with no owner then gives none
    // instead of other.
    if (!probes.detectsSandbox || probes.sandboxed(pid)) {
        if (auto owner = sessionOwner(pid, lookup.sessions, lookup, probes)) {
            return ForegroundProtection::inSession(std::move(*owner));
        }
        return probes.detectsSandbox ? ForegroundProtection::other() : ForegroundProtection::none();
    }
    auto hosted = hostedProcesses(pid, lookup.sessions, lookup, probes);
    return hosted.empty() ? ForegroundProtection::none() : ForegroundProtection::hosting(std::move(hosted));
}

}  // namespace qv
