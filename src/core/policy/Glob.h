#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/policy/Regex.h"

// Wildcard expansion on disk. Patterns are relative to a base folder and walked folder by folder through
// `FileKit::entries`, so a listing cache installed on the thread serves every folder once.
namespace qv::Glob {

// One position of the walk: how many components of pattern `pattern` are already matched.
struct Cursor {
    std::size_t pattern = 0;
    std::size_t index = 0;
    bool operator==(const Cursor&) const = default;
};

// Every path below `base` that matches one of the patterns, each once, sorted by code point.
// "*" and "?" match within one name and never a leading "." unless the component itself starts with one;
// "[...]" is a class with the regular-expression engine's meaning ("^" negates, "!" does not); "**" matches any
// number of folders but never follows symbolic links, enters dot folders or the `skipping` names, or crosses a
// mount point. A literal component is taken as named, hidden or skipped or not. Empty components, a leading or
// trailing "/" and doubled "/" are ignored; "." and ".." match nothing.
std::vector<std::string> expand(const std::vector<std::string>& patterns, const std::string& base,
                                const std::unordered_set<std::string>& skipping);

// True when the text contains "*", "?" or "[".
bool hasWildcard(std::string_view text);

// The anchored expression of one wildcard component, compiled once per process; none when it does not compile.
std::optional<Regex> componentRegex(const std::string& component);

// Folders of packages, caches and toolchains that broad walks leave out (19 names).
const std::unordered_set<std::string>& skippedFolderNames();

}  // namespace qv::Glob
