#pragma once

#include "platform/sandbox/ProfileEvaluator.h"

namespace qv::sandbox::syscall_filter {

// Installs the session's seccomp filter on the calling thread (no new privileges must already be set).
// It is always present, so the kernel shows every session as filtered, and it refuses what would let a
// session change its own view or leave it: mounts, namespaces, the kernel keyrings, io_uring, typing
// into the terminal. With `off` no IP socket can be made; with `local` the calls that name an address
// go to a supervisor, and the returned file descriptor is the one it listens on (otherwise -1).
// Throws std::system_error.
int install(NetworkMode mode);

}  // namespace qv::sandbox::syscall_filter
