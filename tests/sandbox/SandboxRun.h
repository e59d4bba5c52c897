#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

std::string sandboxHelperPath();
// This test binary, which runs as the probe inside the sandbox (see SandboxProbe.h).
std::string probePath();

struct SandboxRunOptions {
    std::vector<std::string> environment;  // KEY=VALUE added to (or replacing in) this process's own
    int standardInput = -1;                // default: the null device
    std::string workingFolder;             // default: this process's
    std::optional<uid_t> user;             // run as this user (and its group) instead
    int timeoutSeconds = 30;               // then the command is killed
    // Called with the pid as soon as the helper started, before it is waited for.
    void (*onStart)(pid_t, void*) = nullptr;
    void* context = nullptr;
};

struct SandboxRunResult {
    pid_t pid = -1;
    int waitStatus = 0;
    std::string out;
    std::string err;
    bool timedOut = false;
    bool exited(int code) const;
    bool killedBy(int signal) const;
};

// Runs `qv-sandbox-exec -f <profile> -D HOME=<home> -D WORK=<work> <command...>`.
SandboxRunResult runSandboxed(const std::string& profilePath, const std::string& home,
                              const std::vector<std::string>& command, const SandboxRunOptions& options = {});
// The same with the probe as the command: probe <action> <args...>.
SandboxRunResult runProbe(const std::string& profilePath, const std::string& home,
                          const std::vector<std::string>& probeArgs, const SandboxRunOptions& options = {});

}  // namespace qv::test
