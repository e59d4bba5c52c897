/*
 * Runs an external tool with a deadline and captures its standard output, then uses that to ask
 * the user's login shell for its PATH. capture spawns the tool with stdin and stderr on /dev/null
 * and stdout on a pipe, reads the pipe on a helper thread, and needs both the end of output and
 * the process's exit before the deadline. On a timeout it terminates the process and writes to a
 * second pipe so the reader thread stops and can be joined. loginShellPATH runs the shell through
 * env with a cleared environment and picks the PATH out of the output by a marker.
 */
#include "core/system/SystemTool.h"

#include "core/text/TextTrim.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

// Passed to posix_spawn, so the tool inherits this process's environment.
extern char** environ;

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;
// Time between SIGTERM and SIGKILL for a run that ran over its deadline.
constexpr auto killGrace = std::chrono::seconds(2);
// How often a child's exit is checked, so an exit is noticed within about 5 ms.
constexpr auto pollStep = std::chrono::milliseconds(5);

// Owns one descriptor and closes it when destroyed; reset lets capture close its write end as soon
// as the child has it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The output of one run, read to its end on a thread of its own so the pipe never fills up. A byte
// written to the stop pipe ends the reading early (a grandchild may keep the output open for ever).
class CapturedOutput {
public:
    CapturedOutput(int pipe, int stop) : pipe_(pipe), stop_(stop) {
        // The thread starts here and uses both descriptors until it ends, so they must stay open
        // until the destructor has joined it.
        thread_ = std::thread([this] { read(); });
    }
    // Joining blocks until read returns; on a timeout capture writes the stop byte before this
    // runs, so output held open elsewhere cannot hang it.
    ~CapturedOutput() { thread_.join(); }

    // Waits until the output has ended or `until`; true when it has ended.
    bool waitForEnd(Clock::time_point until) {
        std::unique_lock lock(mutex_);
        // The predicate is checked under the mutex, which covers an end that came before the wait
        // and spurious wakeups.
        return ended_.wait_until(lock, until, [this] { return done_; });
    }
    std::string collected() {
        std::lock_guard lock(mutex_);
        return collected_;
    }

private:
    void read() {
        pthread_setname_np(pthread_self(), "qv.shell.captur");
        std::string bytes;
        char buffer[16384];
        pollfd fds[2] = {{pipe_, POLLIN, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            // poll waits without a timeout; only data, the end of output or the stop byte wake it,
            // and an interrupted call is retried.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // The stop pipe is checked before reading, so a timed-out run stops even while output
            // is still flowing.
            if (fds[1].revents != 0) break;
            const ssize_t count = ::read(pipe_, buffer, sizeof buffer);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A count of 0 means every writer has closed the pipe, which is the only way the
            // output counts as complete.
            if (count <= 0) break;
            bytes.append(buffer, static_cast<size_t>(count));
        }
        std::lock_guard lock(mutex_);
        // The bytes are published only at the end, so collected() returns nothing until then.
        collected_ = std::move(bytes);
        done_ = true;
        ended_.notify_all();
    }

    int pipe_;
    int stop_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::string collected_;
    std::thread thread_;
};

// Reaps the child if it has ended; true once it has. `status` receives its wait status.
bool reaped(pid_t pid, int& status) {
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid) return true;
        if (result < 0 && errno == EINTR) continue;
        // An error here means the child is gone (reaped elsewhere); treat it as ended by a signal.
        if (result < 0) {
            // A wait status of SIGKILL reads as killed by a signal, so WIFEXITED is false and
            // capture returns nothing.
            status = SIGKILL;
            return true;
        }
        // A result of 0 means the child is still running.
        return false;
    }
}

bool waitForExit(pid_t pid, int& status, Clock::time_point until) {
    for (;;) {
        // The child is checked before the deadline, so one that has already ended is found even
        // when the deadline has passed.
        if (reaped(pid, status)) return true;
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(pollStep);
    }
}

// Ends a run that ran over its time: SIGTERM, then SIGKILL after the grace period, and reaps it.
void terminate(pid_t pid, int& status) {
    if (reaped(pid, status)) return;
    ::kill(pid, SIGTERM);
    if (waitForExit(pid, status, Clock::now() + killGrace)) return;
    ::kill(pid, SIGKILL);
    // After SIGKILL the wait blocks, since the child cannot ignore that signal; an interrupted
    // wait is retried.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool isUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // Same check as TextLines::isValidUtf8: a negative c marks an ill-formed sequence.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::optional<pid_t> spawn(const std::string& path, const std::vector<std::string>& arguments, int outputFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin on /dev/null means a tool that reads input gets end of file at once instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copy on stdout stays open across exec, while the original pipe descriptors, opened with
    // O_CLOEXEC, close in the child.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The tool starts with default signal handling and nothing blocked, whatever this process uses.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    // argv[0] is the tool's path, followed by the arguments and the terminating null.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number rather than setting errno.
    if (error != 0) return std::nullopt;
    return pid;
}

}  // namespace

std::optional<std::string> capture(const std::string& path, const std::vector<std::string>& arguments,
                                   double timeoutSeconds) {
    int output[2];
    int stop[2];
    // O_CLOEXEC keeps these pipe ends out of the child and out of any other process spawned
    // meanwhile.
    if (::pipe2(output, O_CLOEXEC) != 0) return std::nullopt;
    Fd outputRead(output[0]);
    Fd outputWrite(output[1]);
    // On failure here, the Fds above still close the output pipe.
    if (::pipe2(stop, O_CLOEXEC) != 0) return std::nullopt;
    Fd stopRead(stop[0]);
    Fd stopWrite(stop[1]);

    // The deadline is measured from before the spawn, so start-up time counts against the timeout.
    const auto started = Clock::now();
    const auto pid = spawn(path, arguments, outputWrite.get());
    if (!pid) return std::nullopt;
    // This process's write end must close, or the reader would never see the end of output.
    outputWrite.reset();

    // NaN and infinite timeouts become 0, negative ones 0 and very large ones 1e9 seconds; with 0
    // the deadline has already passed, so the run is in time only if both checks succeed at once.
    const double seconds = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.0, 1e9) : 0.0;
    const auto deadline = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

    int status = 0;
    bool inTime = false;
    {
        // The reader is declared after the Fds, so it is joined before the descriptors close.
        CapturedOutput reader(outputRead.get(), stopRead.get());
        // Both the end of the output and the end of the process must come before the deadline.
        inTime = reader.waitForEnd(deadline) && waitForExit(*pid, status, deadline);
        if (!inTime) {
            terminate(*pid, status);
            const char byte = 1;
            // The stop byte comes after terminate, so the reader ends even when a grandchild still
            // holds the output open; the write's result does not matter.
            [[maybe_unused]] const auto ignored = ::write(stopWrite.get(), &byte, 1);
        }
        // Any normal exit gives the output, whatever the exit code; a run killed by a signal or
        // over its time gives nothing.
        if (inTime && WIFEXITED(status)) {
            std::string text = reader.collected();
            if (!isUtf8(text)) return std::nullopt;
            return text::trimWhitespaceAndNewlines(text);
        }
    }
    return std::nullopt;
}

namespace {

// The marker text in loginShellPATH's command must stay equal to this value.
constexpr std::string_view pathMarker = "__QV_PATH__";

std::optional<std::string> pathFromOutput(const std::optional<std::string>& output) {
    if (!output || output->empty()) return std::nullopt;
    std::optional<std::string> markerLine;
    size_t start = 0;
    // The `<=` also visits a last line without a trailing feed; the last line that holds the
    // marker wins.
    while (start <= output->size()) {
        size_t end = output->find('\n', start);
        if (end == std::string::npos) end = output->size();
        const std::string line = output->substr(start, end - start);
        if (line.find(pathMarker) != std::string::npos) markerLine = line;
        start = end + 1;
    }
    if (!markerLine) return std::nullopt;
    // The text after the marker, with spaces and tabs trimmed, is taken as the path.
    const std::string path =
        text::trimSpacesAndTabs(markerLine->substr(markerLine->find(pathMarker) + pathMarker.size()));
    // Only an absolute path is accepted, which also rejects an empty PATH.
    if (!path.starts_with('/')) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::string> loginShellPATH(const std::string& home) {
    std::string shell = "/bin/zsh";
    // SHELL is used only when it names a path that stat can reach; otherwise /bin/zsh is run.
    if (const char* value = std::getenv("SHELL")) {
        struct stat info {};
        if (::stat(value, &info) == 0) shell = value;
    }
    // The leading line feed puts the marker at the start of a line of its own even if startup
    // files printed an unfinished line.
    const std::string command = "printf '\\n__QV_PATH__%s\\n' \"$PATH\"";
    const struct {
        const char* flag;
        double timeout;
    } attempts[] = {{"-ilc", 3.0}, {"-lc", 10.0}};
    for (const auto& attempt : attempts) {
        const auto output =
            capture("/usr/bin/env", {"-i", "HOME=" + home, "TERM=dumb", shell, attempt.flag, command}, attempt.timeout);
        if (auto path = pathFromOutput(output)) return path;
    }
    return std::nullopt;
}

}  // namespace qv
