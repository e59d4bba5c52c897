/*
 * Starts the sandbox helper with a profile and a command in a forked child, then collects what the
 * command prints and how it ended. runSandboxed builds the helper's arguments with HOME and WORK
 * definitions and lays the caller's environment entries over the inherited ones. In the child it
 * sets the standard streams, the working folder and optionally the user before execve. The parent
 * calls onStart, reads both pipes until they close or the deadline passes, and then reaps the
 * child. runProbe puts this binary and --probe in front of the probe arguments.
 */
#include "sandbox/SandboxRun.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace qv::test {

std::string sandboxHelperPath() { return std::string(QV_BUILD_DIR) + "/QV.app/Contents/Helpers/qv-sandbox-exec"; }

// The running test binary, which runProbe starts as the command.
std::string probePath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

bool SandboxRunResult::exited(int code) const { return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == code; }

bool SandboxRunResult::killedBy(int signal) const { return WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == signal; }

SandboxRunResult runSandboxed(const std::string& profilePath, const std::string& home,
                              const std::vector<std::string>& command, const SandboxRunOptions& options) {
    // The -D pairs define HOME and WORK for the helper; WORK falls back to the home when no
    // working folder was given.
    std::vector<std::string> args = {sandboxHelperPath(),
                                     "-f",
                                     profilePath,
                                     "-D",
                                     "HOME=" + home,
                                     "-D",
                                     "WORK=" + (options.workingFolder.empty() ? home : options.workingFolder)};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<std::string> env;
    // An inherited entry is dropped when options.environment holds one with the same key. E.g. an
    // inherited LD_PRELOAD=a gives way to the caller's LD_PRELOAD=b, which is appended after the
    // loop.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& extra : options.environment)
            if (extra.substr(0, extra.find('=')) == key) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), options.environment.begin(), options.environment.end());

    int out[2];
    int err[2];
    // The pipes are close-on-exec, so the original ends close at execve, while the copies made by
    // dup2 on 1 and 2 stay open for the command.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // Without a given descriptor, the command reads /dev/null rather than the test's own
        // standard input.
        int in = options.standardInput >= 0 ? options.standardInput : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Exit codes 120, 121 and 122 mark which child setup step failed: chdir, changing user, or
        // execve.
        if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0) _exit(120);
        if (options.user) {
            // Groups and gid are changed before the uid, because once the uid is dropped the
            // process may no longer change them.
            if (setgroups(0, nullptr) != 0 || setresgid(*options.user, *options.user, *options.user) != 0 ||
                setresuid(*options.user, *options.user, *options.user) != 0)
                _exit(121);
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(122);
    }
    // The parent closes its write ends so that reads see end-of-file once the child's side is
    // closed.
    close(out[1]);
    close(err[1]);
    if (options.onStart) options.onStart(pid, options.context);
    SandboxRunResult result;
    result.pid = pid;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    // A single deadline covers the whole run, not each read; poll gets the remaining milliseconds,
    // clamped at 0 once time is up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int ready = poll(fds, 2, static_cast<int>(std::max<long>(0, left.count())));
        if (ready < 0) break;
        if (ready == 0) {
            // A command that hangs (a client waiting for an answer that never comes) fails the test instead.
            kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // End-of-file or a read error closes that pipe, and the loop stops once both pipes are
            // closed.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Pipes can still be open here after a timeout or a poll error.
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    // waitpid is retried on EINTR; after a timeout the status shows the SIGKILL.
    while (waitpid(pid, &result.waitStatus, 0) < 0 && errno == EINTR) {
    }
    return result;
}

SandboxRunResult runProbe(const std::string& profilePath, const std::string& home,
                          const std::vector<std::string>& probeArgs, const SandboxRunOptions& options) {
    std::vector<std::string> command = {probePath(), "--probe"};
    command.insert(command.end(), probeArgs.begin(), probeArgs.end());
    return runSandboxed(profilePath, home, command, options);
}

}  // namespace qv::test
