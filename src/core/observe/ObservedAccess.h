#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/observe/LocalTime.h"

namespace qv {

// One denied operation on one target, folded over a session (or, read back from the denied log, over the
// entry lines of every session; then `count` counts entry lines and the target may hold "*" for a family
// of files with volatile names).
struct ObservedAccess {
    std::string operation;
    std::string target;
    int64_t count = 0;
    // Distinct process names in the order they first appeared.
    std::vector<std::string> processes;
    Date first{};
    Date last{};

    bool operator==(const ObservedAccess&) const = default;
};

// One denial as the log tool reported it.
struct Violation {
    // The line's time stamp, or the time of reading when the line has none that parses.
    Date date{};
    std::string process;
    int32_t pid = 0;
    // The sandbox operation; file operations begin with "file-".
    std::string operation;
    std::string target;
    // How many denials the line stands for.
    int64_t repeats = 1;

    bool operator==(const Violation&) const = default;
};

}  // namespace qv
