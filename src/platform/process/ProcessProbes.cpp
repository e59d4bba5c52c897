/*
 * Reads what /proc shows about another process: the link to its executable, its argument block and
 * its environment block. The blocks are split into strings by nulSeparatedStrings. processIDs
 * takes a process table and first filters its rows by the kernel's shortened command name, and
 * only then calls the readlink lookup on what is left. A pid that is zero or negative gets no
 * answer, and /proc is never touched for it.
 */
#include "platform/process/ProcessProbes.h"

#include "platform/files/FileIO.h"

#include <unistd.h>

#include <algorithm>

namespace qv {
namespace {

std::string procPath(int32_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// The whole content of a /proc file; none when it cannot be opened or read.
std::optional<std::string> readProcFile(int32_t pid, const char* leaf) {
    // A pid that is zero or negative would build a path such as /proc/0 or /proc/-1, so it is
    // refused before any read.
    if (pid <= 0) return std::nullopt;
    return FileIO::read(procPath(pid, leaf));
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> executablePath(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::string buffer(4096, '\0');
    const ssize_t length = readlink(procPath(pid, "exe").c_str(), buffer.data(), buffer.size());
    // readlink adds no NUL and cuts long targets without an error. A length that fills the whole
    // buffer may therefore be cut short, so it is refused rather than returned in part.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

std::vector<std::string> nulSeparatedStrings(std::string_view block) {
    std::vector<std::string> strings;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find('\0', start);
        if (end == std::string_view::npos) end = block.size();
        strings.emplace_back(block.substr(start, end - start));
        // Stepping past the NUL means a final NUL adds no empty string: "a\0b\0" gives {"a","b"},
        // while "a\0\0b" gives {"a","","b"}.
        start = end + 1;
    }
    return strings;
}

std::optional<std::string> environmentValue(std::string_view block, std::string_view name) {
    const std::string key = std::string(name) + "=";
    for (const auto& entry : nulSeparatedStrings(block)) {
        // The key ends in "=", so asking for PATH does not match an entry such as "PATHEXT=...".
        if (entry.starts_with(key)) return entry.substr(key.size());
    }
    return std::nullopt;
}

std::vector<std::string> processArguments(int32_t pid) {
    const auto block = readProcFile(pid, "cmdline");
    return block ? nulSeparatedStrings(*block) : std::vector<std::string>{};
}

std::optional<std::string> processEnvironmentValue(const std::string& name, int32_t pid) {
    const auto block = readProcFile(pid, "environ");
    if (!block) return std::nullopt;
    return environmentValue(*block, name);
}

std::vector<int32_t> processIDs(const std::string& executable, const std::vector<ProcessEntry>& table,
                                const std::function<std::optional<std::string>(int32_t)>& executableOf) {
    const std::string file = lastComponent(executable);
    // For "/usr/bin/some-long-tool-name", file is "some-long-tool-name" and shortName is its first
    // 15 characters, "some-long-tool-".
    const std::string shortName = file.substr(0, std::min<std::size_t>(file.size(), 15));
    std::vector<int32_t> pids;
    for (const auto& row : table) {
        if (!row.name) continue;
        // A row passes when its name is a prefix of the file name, or when its name starts with
        // shortName. Only rows that pass pay for the executableOf lookup.
        if (!file.starts_with(*row.name) && !row.name->starts_with(shortName)) continue;
        const auto path = executableOf(row.pid);
        if (path && *path == executable) pids.push_back(row.pid);
    }
    // The table follows the order of the /proc directory, so the pids are sorted to give callers
    // an ascending list.
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace qv
