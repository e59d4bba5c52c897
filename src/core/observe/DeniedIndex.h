#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/observe/ObservedAccess.h"

namespace qv {

// A set of paths that can be asked for a string_view without making a string.
struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};
using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;

// The recorded denials filed by path for the policy tree: each absolute target under its own path and
// counted once under every folder above it; targets that are no paths kept apart.
struct DeniedIndex {
    // Absolute target to every record with exactly that target, in input order.
    std::unordered_map<std::string, std::vector<ObservedAccess>> byPath;
    // Folder to the names of its children on the way to a recorded target.
    std::unordered_map<std::string, std::set<std::string>> childNames;
    // Folder to the number of distinct recorded targets below it, at any depth.
    std::unordered_map<std::string, int64_t> counts;
    // How many sessions were read from the log.
    int64_t sessions = 0;
    // Records whose target does not begin with "/", in input order.
    std::vector<ObservedAccess> withoutPath;

    DeniedIndex() = default;
    DeniedIndex(const std::vector<ObservedAccess>& accesses, int64_t sessions);

    // Files one record with an absolute target.
    void add(const ObservedAccess& access);
    // The distinct recorded paths below `below` that are neither `excluding` nor below it.
    int64_t count(const std::string& below, const std::string& excluding) const;
};

// A record's operation and target, viewed where they are kept.
struct AccessKey {
    std::string_view operation;
    std::string_view target;
};

// Families of four or more records of one operation in one folder whose names differ only in volatile runs
// (a UUID, eight or more lower-case hex digits, two or more digits) become one record whose name holds "*"
// for each run. Unmerged records keep their order; merged ones follow.
std::vector<ObservedAccess> collapseVolatileNames(std::vector<ObservedAccess> accesses);
// The families collapseVolatileNames merges: the positions of each family's records in order, families in the
// order their group keys first occur.
std::vector<std::vector<size_t>> volatileFamilies(const std::vector<AccessKey>& records);
// The target of a family's merged record: the member's parent folder joined with its generalised name.
std::string generalisedTarget(std::string_view target);
// Every folder above every absolute target, "/" included.
PathSet deniedAncestorFolders(const std::vector<ObservedAccess>& accesses);
// "<operation>\0<parent folder>\0<generalised name>", or none when the record cannot join a family.
std::optional<std::string> volatileGroupKey(const ObservedAccess& access, const PathSet& ancestors);
// One record for a family: counts added, earliest first, latest last, processes united in order.
ObservedAccess mergeVolatileGroup(const std::vector<ObservedAccess>& members);

// The process names of the records, each once in order of appearance; with `excluding`, names equal to it
// or beginning with it and a blank (case-insensitive) are left out.
std::vector<std::string> otherProcesses(const std::vector<ObservedAccess>& accesses,
                                        const std::optional<std::string>& excluding);
// Whether path is base/name, or lies below it, for one of the names.
bool isAtOrBelow(const std::string& path, const std::vector<std::string>& names, const std::string& base);

}  // namespace qv
