#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// Whole-file reads and atomic whole-file writes.
namespace qv::FileIO {

// The whole content of a regular file (links followed); nothing when it is missing, not a regular file,
// cannot be read or holds more than `limit` bytes.
std::optional<std::string> read(const std::string& path, size_t limit = std::numeric_limits<size_t>::max());

// Writes all of `bytes` to the descriptor, again after interruptions. False when a write fails, errno then
// telling why.
bool writeAll(int fd, std::string_view bytes);

enum class Access {
    // A new file gets the process's default permissions (0666 less the umask).
    standard,
    // The file is readable and writable by its owner alone (0600), from the moment it is created.
    ownerOnly,
};

// Replaces the file at `path` with `bytes` so that readers see either the old or the new content, never a
// part: the bytes go to a fresh temporary file in the same folder, which is flushed to disk and then renamed
// over `path`. When a regular file is replaced, its permission bits are kept (for `standard`). The folder
// must exist. Throws std::system_error naming the path; the old file is then unchanged and no temporary
// file is left behind.
void writeAtomically(const std::string& path, std::string_view bytes, Access access = Access::standard);

}  // namespace qv::FileIO
