#pragma once

#include "platform/sandbox/FilePlan.h"

#include <vector>

namespace qv::sandbox {

// The session's own view of the file system: a user and mount namespace of the calling process, in which
// the plan's entries are hidden or made read-only. Nothing of it is visible outside the session.
namespace mount_view {

// Moves the calling process into a new user and mount namespace, keeping its user and group ids.
// Throws std::system_error when the kernel refuses (no user namespaces).
void enter();

// Applies the mounts in order. An entry that no longer exists is skipped; any other failure throws
// std::system_error.
void apply(const std::vector<FilePlan::Mount>& mounts);

// Removes every capability from the calling process for good, including what executing a program as
// the namespace's root would give back.
void dropCapabilities();

}  // namespace mount_view
}  // namespace qv::sandbox
