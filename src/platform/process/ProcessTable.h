#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One row of the process table.
struct ProcessEntry {
    int32_t pid = 0;
    int32_t parent = 0;
    // The kernel's short command name (at most 15 characters); none when it is empty.
    std::optional<std::string> name;

    bool operator==(const ProcessEntry&) const = default;
};

// Reads one /proc/<pid>/stat text: the pid, the command name between the first "(" and the last ")", and
// the parent pid (the second field after the name). None when the text does not have that shape.
std::optional<ProcessEntry> parseProcessStat(std::string_view text);

// Every process that /proc lists, in the order of its directory; empty when /proc cannot be read.
std::vector<ProcessEntry> processTable();

// The parent pid of one process, none when the process is gone or cannot be read.
std::optional<int32_t> parentProcessID(int32_t pid);

// The descendants of pid in the given table, in depth-first visiting order; never pid itself and at most
// 4096 entries.
std::vector<ProcessEntry> descendants(int32_t pid, const std::vector<ProcessEntry>& table);

}  // namespace qv
