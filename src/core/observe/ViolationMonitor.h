#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/observe/ObservedAccess.h"
#include "core/observe/SerialQueue.h"
#include "core/policy/AccessRule.h"
#include "platform/process/ProcessTable.h"

namespace qv {

// The processes of one session: pid to when it was last found in the session's tree (or given as its root).
struct SessionPids {
    static constexpr std::chrono::seconds lifetime{60};
    std::map<int32_t, Date> seen;

    // Marks the pids seen at `at`, then forgets every pid last seen `lifetime` or more before `at`.
    void mark(const std::vector<int32_t>& pids, Date at);
};

// The rule the launch's policy gives a path, none when no entry covers it: for a `PolicyLookup` named
// `policy`, `[policy](const std::string& path) -> std::optional<AccessRule> { auto match = policy.lookup(path);
// return match ? std::optional(match->rule) : std::nullopt; }`.
using PathLookup = std::function<std::optional<AccessRule>(const std::string& path)>;

// The log tool's command line.
struct LogCommand {
    std::string path;
    std::vector<std::string> arguments;

    // The bundle's denial stream helper, Contents/Helpers/qv-log-stream (next to the running executable
    // outside a bundle), with the arguments
    // "stream" "--style" "compact" "--predicate" "eventMessage CONTAINS \"deny(\"".
    static LogCommand standard();
};

// The process queries the monitor makes; real ones unless a test gives its own.
struct ProcessProbes {
    std::function<std::vector<ProcessEntry>()> table = processTable;
    std::function<std::optional<int32_t>(int32_t)> parent = parentProcessID;
};

// Records what the sandbox denied during one session: runs the log tool, keeps the denials of the
// session's processes, folds them per operation and target, writes the launcher's denied log while the
// session runs, and returns the folded records when stopped.
//
// Call order: create, `writeHeader`, `start`, start the session's child, `watch` with its pid, and after the
// child has ended `stop`. One thread makes these calls; the monitor reads and records on threads of its own.
class ViolationMonitor {
public:
    struct Options {
        std::string home;
        // The launcher's denied log; none writes no file at all.
        std::optional<std::string> logURL;
        // The launch's policy; none drops file denials whose process could not be followed.
        PathLookup lookup;
        LogCommand command = LogCommand::standard();
        ProcessProbes probes;
    };

    explicit ViolationMonitor(Options options);
    // Without `stop`: ends the log tool and the threads; no footer is written.
    ~ViolationMonitor();
    ViolationMonitor(const ViolationMonitor&) = delete;
    ViolationMonitor& operator=(const ViolationMonitor&) = delete;

    // Appends "=== <now> <name> (<mode>)" to the denied log.
    void writeHeader(const std::string& name, const std::string& mode);
    // Launches the log tool and waits at most `timeoutSeconds` for its first output, so that denials after
    // the return are seen. False when the tool could not be launched (see `startupError`); the session then
    // runs unrecorded.
    bool start(double timeoutSeconds);
    // Follows the session whose root process is pid. At most once, after `start`.
    void watch(int32_t pid);
    // Ends the log tool, handles what it still printed, writes the footer and returns the records: highest
    // count first, then by target. Never blocks on a log tool that did not start.
    std::vector<ObservedAccess> stop();

    const std::optional<std::string>& startupError() const { return startupError_; }

    // One log line as a denial; none when it is no denial line or its pid does not fit. `now` stands in for
    // a missing or unreadable time stamp.
    static std::optional<Violation> parse(std::string_view line, Date now);
    // The number of a "<n> duplicate reports for Sandbox:" line, else 1.
    static int64_t repeatCount(std::string_view line);
    // An empty name never matches; otherwise a known name equal to it, a prefix of it, or extended by it.
    static bool matchesKnownProcess(const std::string& name, const std::set<std::string>& names);
    // The process tree is read on ticks 1 to 20 (the first 5 s), then on every 8th tick (every 2 s).
    static bool refreshesOnTick(int64_t tick);
    static constexpr std::chrono::milliseconds tickInterval{250};

private:
    // All of these run on `queue_`.
    void consume(std::string_view chunk);
    bool belongsToSession(const Violation& violation);
    bool belongsByPolicy(const Violation& violation) const;
    void record(const Violation& violation);
    void refresh(int32_t root);
    void absorb(const std::vector<int32_t>& pids, const std::vector<std::string>& names);
    std::vector<ObservedAccess> drain(std::string_view rest);

    void readLoop(int wakeFd);
    void stopReading();
    void endLogTool();
    std::string readRest();
    void appendToDeniedLog(const std::string& text) const;

    Options options_;
    std::optional<std::string> startupError_;
    pid_t child_ = -1;
    int readFd_ = -1;
    int wakeFd_ = -1;
    std::thread reader_;
    std::binary_semaphore firstChunk_{0};
    std::atomic<bool> firstChunkSeen_{false};
    bool stopped_ = false;

    // Owned by `queue_`.
    std::string buffer_;
    std::unordered_map<std::string, ObservedAccess> records_;
    SessionPids pids_;
    std::set<std::string> processNames_;
    std::unordered_map<int32_t, std::optional<int32_t>> parentCache_;
    int64_t refreshTicks_ = 0;

    // Last, so that it is gone before the state its work uses.
    SerialQueue queue_;
};

}  // namespace qv
