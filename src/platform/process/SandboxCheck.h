#pragma once

#include <sys/types.h>
#include <string_view>

namespace qv {

// Whether another process runs in a sandbox. Every session of qv-sandbox-exec, like any other process
// that confined itself with a seccomp filter, shows "NoNewPrivs: 1" and "Seccomp: 2" in
// /proc/<pid>/status; that is the answer the runner's sandbox check relies on.
namespace SandboxCheck {

// True when the status text of a process shows both markers.
bool statusShowsSandbox(std::string_view statusText);

// True when /proc/<pid>/status can be read and shows both markers; false otherwise.
bool isSandboxed(pid_t pid);

// Whether this machine can answer at all: /proc is readable and the kernel offers Landlock.
bool available();

}  // namespace SandboxCheck
}  // namespace qv
