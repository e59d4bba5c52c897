#pragma once

#include <set>
#include <string>

// How the policy compiler asks the file system about a path. Every question has an answer: a path that cannot
// be examined counts as missing, and a link that cannot be resolved is used as written.
namespace qv {

// Something exists at the path (symbolic links followed).
bool pathExists(const std::string& path);

// The path with every symbolic link resolved when it exists; the path unchanged otherwise.
std::string resolvedPath(const std::string& path);

// Whether a rule names the path: the path itself or, when it exists, its resolved form is in `opened`.
bool isOpened(const std::string& path, const std::set<std::string>& opened);

// Whether `path` is `base`, or lies below it without leaving it through a symbolic link: its resolved form is
// the resolved base followed by the rest of the path.
bool staysInside(const std::string& path, const std::string& base);

// The path without its last component ("/" for an entry of the root, "" for a name without "/").
std::string parentFolder(const std::string& path);

}  // namespace qv
