#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qv::test {

// True when `user` may execute every one of `paths` (the build may lie in a folder only its owner can enter).
// Needs root to take on the user; false otherwise.
bool userCanExecute(uid_t user, const std::vector<std::string>& paths);

}  // namespace qv::test
