/*
 * Watches a log tool's output for sandbox denial lines and folds the denials of one session's
 * process tree into records keyed by operation and target. A reader thread polls the tool's pipe
 * and an eventfd, and posts each chunk to `queue_`. There, lines are split and parsed, tied to the
 * session by walking parent pids or by the policy, and recorded. A timer on the same queue
 * re-reads the process table to follow the session's pids and names. `stop` ends the timer, then
 * the reader, then the tool, reads what is left in the pipe and drains it all into sorted records.
 * The denied log gets a header, one line for each new operation and target, and a footer.
 */
#include "core/observe/ViolationMonitor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "core/observe/DeniedLog.h"
#include "core/observe/Pattern.h"
#include "core/text/TextTrim.h"
#include "platform/bundle/BundleInfo.h"

extern char** environ;

namespace qv {
namespace {

constexpr size_t chunkSize = 65536;
constexpr int parentLookupLimit = 64;
// How long stop() waits for the log tool to end after SIGTERM, and for the rest of its output.
constexpr std::chrono::milliseconds terminateGrace{1000};
constexpr std::chrono::milliseconds drainLimit{2000};

const std::optional<Pattern>& denialPattern() {
    // Group 1 is the process name up to the last "(" before the pid, 2 the pid, 3 the operation
    // and 4 the rest of the line as target: "Sandbox: cat(123) deny(1) file-read-data /tmp/a"
    // gives "cat", 123, "file-read-data", "/tmp/a".
    static const auto pattern = Pattern::compile(R"(Sandbox: (.+?)\((\d+)\) deny\(\d+\) (\S+) (.+)$)");
    return pattern;
}

const std::optional<Pattern>& repeatPattern() {
    // Matches both "1 duplicate report for Sandbox:" and "3 duplicate reports for Sandbox:"; group
    // 1 is the count.
    static const auto pattern = Pattern::compile(R"((\d+) duplicate reports? for Sandbox:)");
    return pattern;
}

const std::optional<Pattern>& timeStampPattern() {
    // Only a stamp at the very start of the line counts; group 1 keeps the fractional seconds for
    // the wall-time parser.
    static const auto pattern = Pattern::compile(R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d+))");
    return pattern;
}

// A decimal number of ASCII digits only (the patterns' \d also takes other scripts' digits).
template <typename Number>
std::optional<Number> parseDecimal(std::string_view text) {
    Number value{};
    if (text.empty()) return std::nullopt;
    // from_chars must consume the whole text, so "12a" gives none; a value too large for `Number`
    // reports an error and also gives none.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Date now() { return std::chrono::system_clock::now(); }

}  // namespace

void SessionPids::mark(const std::vector<int32_t>& pids, Date at) {
    for (int32_t pid : pids) seen[pid] = at;
    // The pids just marked differ from `at` by zero and always survive. A pid last marked 60 s
    // before `at` is removed, because the test is `>=`.
    std::erase_if(seen, [&](const auto& entry) { return at - entry.second >= lifetime; });
}

LogCommand LogCommand::standard() {
    // Outside a bundle (a plain build folder) the helper sits next to the running executable; the path is
    // always absolute, so nothing in the working folder can stand in for it.
    const std::string& bundle = BundleInfo::main().bundlePath;
    std::string folder = bundle + "/Contents/Helpers";
    if (bundle.empty()) {
        std::error_code error;
        // "/proc/self/exe" links to the running executable, so its parent folder is the build
        // folder; if the link cannot be read, the root folder is used.
        folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
        if (error || folder.empty()) folder = "/";
    }
    // The "/" test avoids a doubled slash when the folder is the root: "/" gives "/qv-log-stream".
    return LogCommand{
        .path = folder + (folder.ends_with("/") ? "" : "/") + "qv-log-stream",
        .arguments = {"stream", "--style", "compact", "--predicate", "eventMessage CONTAINS \"deny(\""},
    };
}

ViolationMonitor::ViolationMonitor(Options options) : options_(std::move(options)) {}

ViolationMonitor::~ViolationMonitor() {
    // Without `stop`, the timer, reader and tool are still live and must end here before the
    // members they use are destroyed; no footer is written.
    if (!stopped_) {
        queue_.cancelTimer();
        stopReading();
        endLogTool();
    }
    if (readFd_ >= 0) ::close(readFd_);
}

void ViolationMonitor::writeHeader(const std::string& name, const std::string& mode) {
    appendToDeniedLog(DeniedLog::headerLine(now(), name, mode));
}

bool ViolationMonitor::start(double timeoutSeconds) {
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of other processes. The tool still gets the writing end as its
    // stdout, because the dup2 action makes a new descriptor without that flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        startupError_ = std::strerror(errno);
        return false;
    }
    readFd_ = pipeEnds[0];
    // The eventfd only exists to wake the reader's poll; `stopReading` writes to it.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        startupError_ = std::strerror(errno);
        ::close(pipeEnds[1]);
        return false;
    }
    // The reader is live before the tool starts, so its first line is never missed.
    reader_ = std::thread([this, wake = wakeFd_] { readLoop(wake); });

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // argv[0] is the tool's path; `data()` gives the non-const pointers posix_spawn wants, and the
    // strings outlive the call.
    argv.push_back(options_.command.path.data());
    for (auto& argument : options_.command.arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number instead of setting errno, which is why `result` is
    // passed to strerror.
    int result = ::posix_spawn(&child_, options_.command.path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only the tool may hold the writing end: once it ends, the reader sees the end of the stream.
    ::close(pipeEnds[1]);
    if (result != 0) {
        // With `startupError_` set, `stop` skips the pipe drain and `endLogTool` finds no child to
        // signal.
        child_ = -1;
        startupError_ = std::strerror(result);
        stopReading();
        return false;
    }
    // A negative timeout is clamped to zero; 2.5 s becomes 2500 ms. A timeout is not a failure:
    // the result of the wait is ignored and start still returns true.
    auto wait = std::chrono::duration<double>(std::max(timeoutSeconds, 0.0));
    (void)firstChunk_.try_acquire_for(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
    return true;
}

void ViolationMonitor::readLoop(int wakeFd) {
    std::string chunk(chunkSize, '\0');
    for (;;) {
        // The pipe and the eventfd are polled together with no timeout, so the thread sleeps until
        // there is data, end of stream or a wake-up.
        pollfd fds[2] = {{readFd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake-up wins over pending data; whatever is still in the pipe is left for
        // `readRest`.
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        ssize_t n = ::read(readFd_, chunk.data(), chunkSize);
        if (n > 0) {
            // `exchange` makes only the first chunk release the binary semaphore, so later chunks
            // cannot push its count past one.
            if (!firstChunkSeen_.exchange(true)) firstChunk_.release();
            // Only the n bytes read are copied into the task, so `chunk` can be reused at once for
            // the next read.
            queue_.post([this, bytes = chunk.substr(0, static_cast<size_t>(n))] { consume(bytes); });
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            return;
        }
    }
}

void ViolationMonitor::stopReading() {
    if (wakeFd_ < 0) return;
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    if (reader_.joinable()) reader_.join();
    ::close(wakeFd_);
    // Resetting to -1 makes a second call return at once, as happens when the destructor runs
    // after `stop`.
    wakeFd_ = -1;
}

void ViolationMonitor::endLogTool() {
    // Both -1 (never started or already ended) and 0 return here, so no signal is sent to a
    // process group.
    if (child_ <= 0) return;
    ::kill(child_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + terminateGrace;
    for (;;) {
        pid_t done = ::waitpid(child_, nullptr, WNOHANG);
        // ECHILD or any other non-EINTR failure means there is nothing left to wait for.
        if (done == child_ || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child_, SIGKILL);
            while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child_ = -1;
}

std::string ViolationMonitor::readRest() {
    std::string rest;
    if (readFd_ < 0) return rest;
    // A process the tool left behind may still hold the pipe open; the wait for the end is bounded.
    auto deadline = std::chrono::steady_clock::now() + drainLimit;
    std::string chunk(chunkSize, '\0');
    for (;;) {
        // The deadline covers the whole drain, not each read: every poll waits only for the time
        // that is left.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{readFd_, POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A poll timeout (zero) or a poll error ends the drain with whatever has been collected.
        if (ready <= 0) break;
        ssize_t n = ::read(readFd_, chunk.data(), chunkSize);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A read of zero is end of stream: every writer has closed the pipe.
        if (n <= 0) break;
        rest.append(chunk, 0, static_cast<size_t>(n));
    }
    return rest;
}

void ViolationMonitor::watch(int32_t pid) {
    // The root is marked and the tree read at once, before the first tick.
    queue_.post([this, pid] {
        pids_.mark({pid}, now());
        refresh(pid);
    });
    // Every 250 ms the tick count grows; `refreshesOnTick` decides whether this tick reads the
    // process table.
    queue_.startTimer(tickInterval, [this, pid] {
        ++refreshTicks_;
        if (refreshesOnTick(refreshTicks_)) refresh(pid);
    });
}

std::vector<ObservedAccess> ViolationMonitor::stop() {
    if (stopped_) return {};
    stopped_ = true;
    // Teardown order matters: no timer refresh may run during the drain, no chunk may be posted
    // once the reader is joined, and the tool must be gone so the pipe can reach its end for
    // `readRest`.
    queue_.cancelTimer();
    stopReading();
    endLogTool();
    std::string rest = startupError_ ? std::string() : readRest();
    std::vector<ObservedAccess> records;
    // `drain` touches queue-owned state, so it runs on `queue_` while this thread waits for
    // `records`.
    queue_.sync([&] { records = drain(rest); });
    return records;
}

std::optional<Violation> ViolationMonitor::parse(std::string_view line, Date now) {
    const auto& denial = denialPattern();
    // A pattern that failed to compile yields no denials at all.
    if (!denial) return std::nullopt;
    auto groups = denial->search(line);
    if (!groups) return std::nullopt;
    auto pid = parseDecimal<int32_t>((*groups)[2]);
    if (!pid) return std::nullopt;

    Violation violation{
        .date = now,
        .process = std::string((*groups)[1]),
        .pid = *pid,
        .operation = std::string((*groups)[3]),
        .target = text::trimSpacesAndTabs((*groups)[4]),
        .repeats = repeatCount(line),
    };
    if (const auto& stamp = timeStampPattern()) {
        if (auto found = stamp->search(line)) {
            if (auto wall = WallTime::parseDateTimeWithFraction((*found)[1])) {
                // thread_local keeps one calendar per thread, so concurrent parsing never shares
                // it.
                thread_local LocalCalendar calendar;
                // If the stamp is absent or cannot be read or converted, the `now` passed in stays
                // as the date.
                if (auto date = calendar.date(*wall)) violation.date = *date;
            }
        }
    }
    return violation;
}

int64_t ViolationMonitor::repeatCount(std::string_view line) {
    const auto& pattern = repeatPattern();
    if (!pattern) return 1;
    auto groups = pattern->search(line);
    if (!groups) return 1;
    // A count that does not fit int64_t falls back to 1, like a line without the phrase.
    return parseDecimal<int64_t>((*groups)[1]).value_or(1);
}

bool ViolationMonitor::matchesKnownProcess(const std::string& name, const std::set<std::string>& names) {
    if (name.empty()) return false;
    if (names.contains(name)) return true;
    return std::any_of(names.begin(), names.end(), [&](const std::string& known) {
        // Empty known names are skipped, since every name starts with "". For example,
        // "python3.11" matches the known "python3", and "node" matches the known "nodejs".
        return !known.empty() && (name.starts_with(known) || known.starts_with(name));
    });
}

// Ticks 1 to 20 refresh; 21 to 23 do not; 24, 32, 40 and so on do.
bool ViolationMonitor::refreshesOnTick(int64_t tick) { return tick < 21 || tick % 8 == 0; }

void ViolationMonitor::consume(std::string_view chunk) {
    buffer_.append(chunk);
    size_t start = 0;
    // Views into `buffer_` stay valid because it is not changed until the loop ends.
    for (size_t newline = buffer_.find('\n'); newline != std::string::npos; newline = buffer_.find('\n', start)) {
        std::string_view line(buffer_.data() + start, newline - start);
        start = newline + 1;
        // Lines that are not UTF-8 or not denials are dropped.
        auto violation = parse(line, now());
        if (violation && belongsToSession(*violation)) record(*violation);
    }
    // Only whole lines are removed: with "a\nb" in the buffer, "a" is parsed and "b" waits for the
    // rest of its line in the next chunk.
    buffer_.erase(0, start);
}

bool ViolationMonitor::belongsToSession(const Violation& violation) {
    int32_t current = violation.pid;
    // Walks up from the denying pid until it reaches a pid the session has seen.
    for (int lookups = 0;;) {
        if (pids_.seen.contains(current)) return true;
        std::optional<int32_t> parent;
        if (auto cached = parentCache_.find(current); cached != parentCache_.end()) {
            parent = cached->second;
        } else {
            parent = options_.probes.parent(current);
            // Missing parents are cached too, so a gone process is asked about only once until
            // `absorb` clears the cache.
            parentCache_[current] = parent;
        }
        ++lookups;
        // The process is gone: its ancestry cannot be followed.
        if (!parent) return belongsByPolicy(violation);
        // A pid of zero or less, or one that is its own parent, ends the walk without a match; so
        // does the 64th lookup.
        if (*parent <= 0 || *parent == current) return false;
        if (lookups >= parentLookupLimit) return false;
        current = *parent;
    }
}

bool ViolationMonitor::belongsByPolicy(const Violation& violation) const {
    // Only file operations on absolute paths are judged by the policy; anything else goes by
    // process name.
    if (violation.operation.starts_with("file-") && violation.target.starts_with("/")) {
        if (!options_.lookup) return false;
        auto rule = options_.lookup(violation.target);
        // A path no rule covers counts as a session denial. Denied paths always count, read-write
        // paths never do, and read-only paths count only for operations starting with
        // "file-write".
        if (!rule) return true;
        switch (*rule) {
            case AccessRule::denied:
                return true;
            case AccessRule::readWrite:
                return false;
            case AccessRule::readOnly:
                return violation.operation.starts_with("file-write");
        }
        return false;
    }
    return matchesKnownProcess(violation.process, processNames_);
}

void ViolationMonitor::record(const Violation& violation) {
    // The NUL separator keeps operation "a" with target "bc" apart from "ab" with "c".
    std::string key = violation.operation + '\0' + violation.target;
    if (auto found = records_.find(key); found != records_.end()) {
        ObservedAccess& access = found->second;
        // Repeats are added, so a line reporting 3 duplicates raises the count by 3.
        access.count += violation.repeats;
        access.last = violation.date;
        if (std::find(access.processes.begin(), access.processes.end(), violation.process) == access.processes.end()) {
            access.processes.push_back(violation.process);
        }
        return;
    }
    records_.emplace(std::move(key), ObservedAccess{
                                         .operation = violation.operation,
                                         .target = violation.target,
                                         .count = violation.repeats,
                                         .processes = {violation.process},
                                         .first = violation.date,
                                         .last = violation.date,
                                     });
    // Only the first denial of an operation and target writes a log line; repeats only update the
    // record.
    appendToDeniedLog(DeniedLog::entryLine(violation, options_.home));
}

void ViolationMonitor::refresh(int32_t root) {
    auto table = options_.probes.table();
    // An empty table keeps the pids and names from earlier refreshes instead of clearing them.
    if (table.empty()) return;
    std::vector<int32_t> pids{root};
    std::vector<std::string> names;
    auto take = [&](const ProcessEntry& entry) {
        // The root is already in `pids`, so it is not added twice; its name is taken only if the
        // table lists it.
        if (entry.pid != root) pids.push_back(entry.pid);
        if (entry.name) names.push_back(*entry.name);
    };
    for (const auto& entry : table) {
        if (entry.pid == root) take(entry);
    }
    for (const auto& entry : descendants(root, table)) take(entry);
    // The collected pids and names are applied in a separate task on `queue_`.
    queue_.post([this, pids = std::move(pids), names = std::move(names)] { absorb(pids, names); });
}

void ViolationMonitor::absorb(const std::vector<int32_t>& pids, const std::vector<std::string>& names) {
    pids_.mark(pids, now());
    processNames_.insert(names.begin(), names.end());
    // The tree may have changed, so cached parents, including "gone" entries, must be looked up
    // again.
    parentCache_.clear();
}

std::vector<ObservedAccess> ViolationMonitor::drain(std::string_view rest) {
    // Text after the last line feed is an incomplete line and is dropped.
    if (!rest.empty()) consume(rest);
    std::vector<ObservedAccess> records;
    records.reserve(records_.size());
    for (auto& [key, access] : records_) records.push_back(access);
    // Records with the highest count come first, and equal counts are ordered by target: counts 5
    // for "/b" and 5 for "/a" give "/a", then "/b".
    std::sort(records.begin(), records.end(), [](const ObservedAccess& a, const ObservedAccess& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.target < b.target;
    });
    appendToDeniedLog(DeniedLog::footerText(records));
    return records;
}

void ViolationMonitor::appendToDeniedLog(const std::string& text) const {
    if (!options_.logURL || text.empty()) return;
    DeniedLog::append(*options_.logURL, text);
}

}  // namespace qv
