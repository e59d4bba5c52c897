#pragma once

#include "core/observe/ObservedAccess.h"
#include "core/observe/ViolationMonitor.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// One sandboxed child started in place, from its start to its end.
class RunningSandbox {
public:
    RunningSandbox(pid_t pid, std::string profileURL, std::string tempDirectory, std::optional<std::string> logURL,
                   std::shared_ptr<ViolationMonitor> observation, bool ownsTerminal);
    RunningSandbox(const RunningSandbox&) = delete;
    RunningSandbox& operator=(const RunningSandbox&) = delete;

    // The child: the sandbox helper, which became the session's command.
    pid_t pid() const { return pid_; }
    // Waits for the child to end and returns its exit status; a child killed by a signal gives 128 + the
    // signal's number. Once ended, later calls give the same status at once.
    int waitForExit();

    // The session folder's "profile.sb".
    const std::string& profileURL() const { return profileURL_; }
    // The session folder.
    const std::string& tempDirectory() const { return tempDirectory_; }
    // Where the child's output goes; none when the child owns the terminal.
    const std::optional<std::string>& logURL() const { return logURL_; }
    const std::shared_ptr<ViolationMonitor>& observation() const { return observation_; }
    bool ownsTerminal() const { return ownsTerminal_; }
    // The recorded denials; empty until `finish`.
    const std::vector<ObservedAccess>& observed() const { return observed_; }

    // After the child has ended: takes the terminal back (when it was handed over), stops the recording and
    // keeps its records, and removes the session folder.
    void finish();

private:
    pid_t pid_;
    std::optional<int> exitStatus_;
    std::string profileURL_;
    std::string tempDirectory_;
    std::optional<std::string> logURL_;
    std::shared_ptr<ViolationMonitor> observation_;
    bool ownsTerminal_;
    std::vector<ObservedAccess> observed_;
};

}  // namespace qv
