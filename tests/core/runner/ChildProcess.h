#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qv::test {

// A short-lived "sleep 30" child (or another program given the argument 30) for process probes: optionally confined the
// way every session is (no new privileges and a seccomp filter), with the given environment. Killed and reaped with the
// object.
class ChildProcess {
public:
    explicit ChildProcess(bool sandboxed, std::vector<std::string> environment = {},
                          std::string executable = "/bin/sleep") {
        std::vector<std::string> words{std::move(executable), "30"};
        std::vector<char*> argv{words[0].data(), words[1].data(), nullptr};
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (sandboxed) {
                static sock_filter allowAll[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
                static sock_fprog program = {1, allowAll};
                if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(126);
                if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) _exit(126);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        // Wait until the exec has happened, so the probes see the new program and not the forked copy.
        const std::string own = link("/proc/self/exe");
        for (int i = 0; i < 200 && link("/proc/" + std::to_string(pid_) + "/exe") == own; ++i) usleep(10000);
    }
    ~ChildProcess() { end(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void end() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    static std::string link(const std::string& path) {
        char buffer[4096];
        const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer - 1);
        return length > 0 ? std::string(buffer, std::size_t(length)) : std::string();
    }

    pid_t pid_ = -1;
};

}  // namespace qv::test
