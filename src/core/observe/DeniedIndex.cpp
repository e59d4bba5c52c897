/*
 * Files denied-access records by absolute path for a tree view and collapses records whose names
 * differ only in generated parts. DeniedIndex keeps each record under its exact target. The first
 * time a target appears, it walks up the folders, adding the child name and one to each folder's
 * count, and count subtracts one subtree from another. The free functions gather ancestor folders
 * first, so folders are never grouped. Each remaining record gets a key of operation, parent and
 * generalised name, and keys with four or more records are merged into one record.
 */
#include "core/observe/DeniedIndex.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "core/files/FileKit.h"
#include "core/observe/Pattern.h"

namespace qv {
namespace {

// Compiled once on first use; the optional is empty when compilation fails, and groupKey checks
// that before generalising.
const std::optional<Pattern>& volatileNamePattern() {
    static const auto pattern = Pattern::compile(
        "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
        "|[0-9a-f]{8,}"
        "|[0-9]{2,}");
    return pattern;
}

// A lone "/" is kept, so "//" gives "/" and "/a//" gives "/a".
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The path without its last component: /a/b and /a/b/ give /a, /a gives /, / gives /. A view into path.
std::string_view parentView(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return path;
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return path.substr(0, 1);
    // The slash found may follow others, as in "/a//b" whose cut gives "/a/", so the result is
    // trimmed again to "/a".
    return withoutTrailingSlashes(path.substr(0, slash));
}

std::string parentPath(std::string_view path) { return std::string(parentView(path)); }

// The final name: b for /a/b and /a/b/, / for /. A view into path.
std::string_view lastComponentView(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return path;
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string generalisedName(std::string_view name) { return volatileNamePattern()->replaceAll(name, "*"); }

std::string lowercased(const std::string& text) {
    std::string result;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(result);
    return result;
}

// Linear search; the list keeps first-seen order.
void appendNew(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

DeniedIndex::DeniedIndex(const std::vector<ObservedAccess>& accesses, int64_t sessions) : sessions(sessions) {
    for (const auto& access : accesses) {
        if (access.target.starts_with("/")) {
            add(access);
        } else {
            withoutPath.push_back(access);
        }
    }
}

void DeniedIndex::add(const ObservedAccess& access) {
    auto [found, added] = byPath.try_emplace(access.target);
    found->second.push_back(access);
    // Folders count each distinct path once, however many operations it was denied for.
    if (!added || access.target.find('/') == std::string::npos) return;
    // Buffers reused for every folder on the way up: the maps copy a name only when it is new to them.
    std::string parent;
    std::string name;
    std::string_view current = access.target;
    // For "/a/b/c": "/a/b" gains child "c", "/a" gains "b" and "/" gains "a", each count rising by
    // one, and the walk ends once current is "/". A relative target with a slash stops at its
    // first component instead.
    while (current != "/") {
        std::string_view above = parentView(current);
        if (above == current) break;
        parent.assign(above);
        name.assign(lastComponentView(current));
        childNames[parent].insert(name);
        ++counts[parent];
        current = above;
        if (current.find('/') == std::string_view::npos) break;
    }
}

int64_t DeniedIndex::count(const std::string& below, const std::string& excluding) const {
    auto countOf = [&](const std::string& path) -> int64_t {
        auto found = counts.find(path);
        return found == counts.end() ? 0 : found->second;
    };
    int64_t n = countOf(below);
    std::string prefix = below.ends_with("/") ? below : below + "/";
    if (excluding == below || !excluding.starts_with(prefix)) return n;
    // For targets /a/x, /a/y/z and /a/y/w, counts["/a"] is 3 and counts["/a/y"] is 2, so
    // count("/a", "/a/y") is 1. An excluded folder that is itself a target takes off one more.
    int64_t left = countOf(excluding) + (byPath.contains(excluding) ? 1 : 0);
    return std::max<int64_t>(0, n - left);
}

namespace {

// Relative targets add nothing. The early stop below relies on every folder in the set having been
// added by this same upward walk, so its own ancestors are there already.
void addAncestorFolders(PathSet& folders, std::string_view target) {
    if (!target.starts_with("/")) return;
    std::string_view current = target;
    while (current != "/") {
        std::string_view parent = parentView(current);
        if (parent == current) break;
        // Folders above one already walked are in the set too.
        if (folders.contains(parent)) break;
        folders.emplace(parent);
        current = parent;
        if (current.find('/') == std::string_view::npos) break;
    }
}

std::optional<std::string> groupKey(const AccessKey& record, const PathSet& ancestors) {
    std::string_view target = record.target;
    // A folder with recorded paths below it is never collapsed.
    if (!target.starts_with("/") || ancestors.contains(target)) return std::nullopt;
    std::string_view parent = parentView(target);
    if (parent.empty() || parent == target) return std::nullopt;
    std::string_view name = lastComponentView(target);
    if (!volatileNamePattern()) return std::nullopt;
    // Every match becomes "*", which the pattern never matches: an unchanged name had no volatile run.
    std::string generalised = generalisedName(name);
    if (generalised == name) return std::nullopt;
    // The NUL separators keep the three parts apart, so records share a key only when operation,
    // folder and generalised name all match, provided none holds a NUL byte. For operation
    // file-read and target /tmp/cache-1234, the parts are file-read, /tmp and cache-*.
    std::string key;
    key.reserve(record.operation.size() + parent.size() + generalised.size() + 2);
    key.append(record.operation).append(1, '\0').append(parent).append(1, '\0').append(generalised);
    return key;
}

}  // namespace

PathSet deniedAncestorFolders(const std::vector<ObservedAccess>& accesses) {
    PathSet folders;
    for (const auto& access : accesses) addAncestorFolders(folders, access.target);
    return folders;
}

std::optional<std::string> volatileGroupKey(const ObservedAccess& access, const PathSet& ancestors) {
    return groupKey(AccessKey{access.operation, access.target}, ancestors);
}

std::string generalisedTarget(std::string_view target) {
    return FileKit::join({parentPath(target), generalisedName(lastComponentView(target))});
}

ObservedAccess mergeVolatileGroup(const std::vector<ObservedAccess>& members) {
    // members must not be empty. Every field other than target, count, first, last and processes
    // keeps the first member's value.
    ObservedAccess merged = members.front();
    merged.target = generalisedTarget(merged.target);
    for (size_t i = 1; i < members.size(); ++i) {
        const ObservedAccess& member = members[i];
        merged.count += member.count;
        if (member.first < merged.first) merged.first = member.first;
        if (member.last >= merged.last) merged.last = member.last;
        for (const auto& process : member.processes) appendNew(merged.processes, process);
    }
    return merged;
}

std::vector<std::vector<size_t>> volatileFamilies(const std::vector<AccessKey>& records) {
    // Groups of one to three records stay apart: eleven files named log-01 to log-11 in one folder
    // share the name log-* and merge, while three such files do not.
    constexpr size_t familySize = 4;
    PathSet ancestors;
    // Ancestors come from these records themselves, so a name with any record below it is left
    // alone.
    for (const auto& record : records) addAncestorFolders(ancestors, record.target);
    // Positions of each group's records, groups in the order their keys first occur.
    std::unordered_map<std::string, size_t> groupOf;
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < records.size(); ++i) {
        auto key = groupKey(records[i], ancestors);
        if (!key) continue;
        auto [found, added] = groupOf.try_emplace(std::move(*key), groups.size());
        if (added) groups.emplace_back();
        groups[found->second].push_back(i);
    }
    std::erase_if(groups, [](const std::vector<size_t>& members) { return members.size() < familySize; });
    return groups;
}

std::vector<ObservedAccess> collapseVolatileNames(std::vector<ObservedAccess> accesses) {
    std::vector<AccessKey> keys;
    keys.reserve(accesses.size());
    for (const auto& access : accesses) keys.push_back(AccessKey{access.operation, access.target});
    auto families = volatileFamilies(keys);
    if (families.empty()) return accesses;

    // Each record has at most one key, so families are disjoint and no position is moved from
    // twice. Moved-from entries are marked used and skipped below.
    std::vector<bool> used(accesses.size(), false);
    std::vector<ObservedAccess> merged;
    for (const auto& members : families) {
        std::vector<ObservedAccess> family;
        family.reserve(members.size());
        for (size_t position : members) {
            used[position] = true;
            family.push_back(std::move(accesses[position]));
        }
        merged.push_back(mergeVolatileGroup(family));
    }

    std::vector<ObservedAccess> result;
    result.reserve(accesses.size() - std::count(used.begin(), used.end(), true) + merged.size());
    for (size_t i = 0; i < accesses.size(); ++i) {
        if (!used[i]) result.push_back(std::move(accesses[i]));
    }
    result.insert(result.end(), std::make_move_iterator(merged.begin()), std::make_move_iterator(merged.end()));
    return result;
}

std::vector<std::string> otherProcesses(const std::vector<ObservedAccess>& accesses,
                                        const std::optional<std::string>& excluding) {
    // Exclusion compares lowercased text, but the duplicate check compares names exactly, so
    // "Editor" and "editor" are both kept. With excluding "Editor", "editor" and "Editor Helper"
    // are dropped, while "EditorX" is not.
    std::optional<std::string> left = excluding ? std::optional(lowercased(*excluding)) : std::nullopt;
    std::vector<std::string> result;
    for (const auto& access : accesses) {
        for (const auto& process : access.processes) {
            if (std::find(result.begin(), result.end(), process) != result.end()) continue;
            if (left) {
                std::string lowered = lowercased(process);
                if (lowered == *left || lowered.starts_with(*left + " ")) continue;
            }
            result.push_back(process);
        }
    }
    return result;
}

bool isAtOrBelow(const std::string& path, const std::vector<std::string>& names, const std::string& base) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        // Requiring a following "/" keeps /a/bc from counting as below base /a with name b.
        std::string candidate = FileKit::join({base, name});
        return path == candidate || path.starts_with(candidate + "/");
    });
}

}  // namespace qv
