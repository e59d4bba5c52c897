#pragma once

#include "platform/process/ProcessProbes.h"
#include "platform/process/ProcessTable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Which process belongs to which session of this program, and what runs below an unconfined app.
namespace qv {

// The session a process belongs to: a named launcher's, or one whose launcher is not known.
struct SessionOwner {
    // The launcher's name; none for an unnamed session.
    std::optional<std::string> launcher;

    static SessionOwner named(std::string name) { return SessionOwner{std::move(name)}; }
    static SessionOwner unnamed() { return SessionOwner{}; }
    bool operator==(const SessionOwner&) const = default;
};

// What runs below an unconfined app.
struct HostedProcesses {
    // One owner per session process found, in the order found; equal owners repeat.
    std::vector<SessionOwner> sessions;
    // Distinct launcher commands running below the app outside the sandbox, sorted.
    std::vector<std::string> unprotected;

    bool empty() const { return sessions.empty() && unprotected.empty(); }
    bool operator==(const HostedProcesses&) const = default;
};

// How the frontmost app is protected.
struct ForegroundProtection {
    enum class Kind {
        qv,       // it runs inside a session of this program (`owner`)
        hosting,  // it is unconfined, but sessions or unprotected launcher commands run below it (`hosted`)
        other,    // it is sandboxed, but not by this program
        none,     // nothing of the above, or sandbox detection is not available
    };
    Kind kind = Kind::none;
    SessionOwner owner;
    HostedProcesses hosted;

    static ForegroundProtection inSession(SessionOwner owner) { return {Kind::qv, std::move(owner), {}}; }
    static ForegroundProtection hosting(HostedProcesses hosted) { return {Kind::hosting, {}, std::move(hosted)}; }
    static ForegroundProtection other() { return {Kind::other, {}, {}}; }
    static ForegroundProtection none() { return {Kind::none, {}, {}}; }
    bool operator==(const ForegroundProtection&) const = default;
};

// What the inspection is told of sessions and launchers.
struct SessionLookup {
    // Pids known to be a session's process, with their owners.
    std::map<int32_t, SessionOwner> sessions;
    // Launcher id to launcher name.
    std::map<std::string, std::string> launchers;
    // The bundle identifiers of the launchers' apps (read by the GUI, not here).
    std::set<std::string> launcherBundles;
    // The file names of the command line tools that launchers start.
    std::set<std::string> launcherCommands;
};

// How the searches reach the system; tests give a fake process tree.
struct SystemProbes {
    std::function<std::optional<int32_t>(int32_t)> parent;
    std::function<std::optional<std::string>(int32_t)> executable;
    std::function<std::vector<std::string>(int32_t)> arguments;
    std::function<std::optional<std::string>(int32_t, const std::string&)> marker;
    std::function<bool(int32_t)> sandboxed;
    std::function<std::vector<ProcessEntry>()> table;
    bool detectsSandbox = false;

    // The real probes of this system.
    static SystemProbes live();
};

// Program names known by what they run (their first arguments) rather than by their own name.
const std::set<std::string>& interpreterHosts();

// Whether this system can tell a sandboxed process at all. Decided once; when it cannot, one warning is
// logged.
bool detectsSandbox();
// Whether the process runs in a sandbox; false when detection is not available.
bool isSandboxed(int32_t pid);

// The session of a qv command line process from its arguments ("launch --id <id>", "run"); none for others.
std::optional<SessionOwner> commandLineOwner(int32_t pid, const SessionLookup& lookup, const SystemProbes& probes);

// The session a process belongs to: the first of itself and up to 31 ancestors that is a known session or a
// qv command line session, else the process's own KESTREL_SANDBOX / KESTREL_LAUNCHER markers.
std::optional<SessionOwner> sessionOwner(int32_t pid, const std::map<int32_t, SessionOwner>& sessions,
                                         const SessionLookup& lookup, const SystemProbes& probes);

// The names a process is known by: its table name, its executable's file name, and for interpreters (or a
// process without either) the file names of its first arguments, while the shared budget of argument reads
// lasts.
std::vector<std::string> candidateNames(int32_t pid, const std::optional<std::string>& name,
                                        const std::optional<std::string>& executable, const SystemProbes& probes,
                                        int& budget);

// The sessions and unprotected launcher commands below an app (depth first, at most 64 sessions).
HostedProcesses hostedProcesses(int32_t pid, const std::map<int32_t, SessionOwner>& sessions,
                                const SessionLookup& lookup, const SystemProbes& probes);

// How the frontmost app with this pid is protected.
ForegroundProtection foregroundProtection(int32_t pid, const SessionLookup& lookup, const SystemProbes& probes);

}  // namespace qv
