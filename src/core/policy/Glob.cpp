/*
 * Expands wildcard patterns against the disk by walking folders recursively from a base folder.
 * Each pattern is split into components, and a Cursor records how many of them are matched at the
 * current folder. Walk::walk takes a folder with its cursor set, widens the set over "**", records
 * the folder when a cursor has matched every component, and lists the folder once. It then
 * advances each cursor against that listing, gathers the next cursors per child name, and recurses
 * into each child. expand seeds every pattern at index 0, then sorts and deduplicates what the
 * walk collected.
 */
#include "core/policy/Glob.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <unordered_map>

#include "core/files/FileKit.h"

namespace qv::Glob {

namespace {

struct CursorHash {
    // Scales the pattern number before the XOR with the index, so cursors of different patterns at
    // the same index rarely share a hash.
    std::size_t operator()(const Cursor& cursor) const noexcept { return cursor.pattern * 1000003u ^ cursor.index; }
};

using CursorSet = std::unordered_set<Cursor, CursorHash>;

bool isHidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

// A child's path as the walk holds it: the folder, "/", the name (the root gives "/name").
std::string childPath(const std::string& folder, const std::string& name) {
    // Without the root case a child of "/" would come out as "//name".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// stat follows symbolic links, so a link to a folder counts as a folder; a failed stat counts as
// not a folder.
bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Escapes a literal character of a component for the in-memory expression.
void appendLiteral(std::string& out, char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Every ASCII character other than letters, digits and "_" gets a backslash, for example "a.b"
    // gives "a\.b"; bytes from 0x80 up are copied as they are, so multibyte names pass unchanged.
    if (byte < 0x80 && !std::isalnum(byte) && c != '_') out.push_back('\\');
    out.push_back(c);
}

// Unlike globSegmentToRegex, no leading-dot exclusion is built in; the walk filters dot names
// itself. For example "*.txt" gives "^[^/]*\.txt$", and an unclosed "[ab" gives "^[ab]$".
std::string componentExpression(const std::string& component) {
    std::string out = "^";
    bool inClass = false;
    for (char c : component) {
        if (inClass) {
            out.push_back(c);
            if (c == ']') inClass = false;
        } else if (c == '*') {
            out += "[^/]*";
        } else if (c == '?') {
            out += "[^/]";
        } else if (c == '[') {
            out.push_back(c);
            inClass = true;
        } else {
            appendLiteral(out, c);
        }
    }
    if (inClass) out.push_back(']');
    out.push_back('$');
    return out;
}

// One expansion: the split patterns, the names to skip and the matches found so far.
class Walk {
public:
    Walk(std::vector<std::vector<std::string>> patterns, const std::unordered_set<std::string>& skipping)
        : patterns_(std::move(patterns)), skipping_(skipping) {}

    void walk(const std::string& folder, const CursorSet& start) {
        // Closure over "**": a "**" may also match no folder at all.
        std::vector<Cursor> work(start.begin(), start.end());
        CursorSet seen;
        bool folderMatches = false;
        while (!work.empty()) {
            const Cursor cursor = work.back();
            work.pop_back();
            if (!seen.insert(cursor).second) continue;
            const auto& components = patterns_[cursor.pattern];
            if (cursor.index == components.size()) {
                folderMatches = true;
            } else if (components[cursor.index] == "**") {
                work.push_back({cursor.pattern, cursor.index + 1});
            }
        }
        if (folderMatches) matches_.push_back(folder);

        // Cursors still on "**" stay active alongside their successors, so "**" keeps descending
        // into every level.
        std::vector<Cursor> active;
        for (const Cursor& cursor : seen) {
            if (cursor.index < patterns_[cursor.pattern].size()) active.push_back(cursor);
        }
        if (active.empty()) return;

        const std::vector<FileKit::DirEntry> listing = FileKit::entries(folder);
        // An empty or unlistable folder ends this branch.
        if (listing.empty()) return;

        struct Child {
            CursorSet cursors;
            bool named = false;
        };
        // A map keeps children in name order and merges cursors from every pattern, so each child
        // is walked at most once per visit.
        std::map<std::string, Child> children;
        // Literal names are looked up in an index once several cursors ask, else by a plain scan.
        const auto literalCursors = std::count_if(active.begin(), active.end(), [&](const Cursor& cursor) {
            return !hasWildcard(patterns_[cursor.pattern][cursor.index]);
        });
        std::unordered_map<std::string_view, std::size_t> byName;
        // With more than four literal components to look up, a hash index over the listing beats
        // repeated scans; its string_view keys point into `listing`, which lives until the end of
        // the call.
        if (literalCursors > 4) {
            for (std::size_t i = 0; i < listing.size(); ++i) byName.emplace(listing[i].name, i);
        }
        auto find = [&](const std::string& name) -> const FileKit::DirEntry* {
            if (literalCursors > 4) {
                const auto found = byName.find(name);
                return found == byName.end() ? nullptr : &listing[found->second];
            }
            for (const auto& entry : listing) {
                if (entry.name == name) return &entry;
            }
            return nullptr;
        };
        auto leadsToFolder = [&](const FileKit::DirEntry& entry, const std::string& path) {
            // Only literal and wildcard components follow a link here; the "**" branch tests
            // `isDirectory` alone and so never enters a link.
            return entry.isDirectory || (entry.isSymlink && isFolder(path));
        };

        for (const Cursor& cursor : active) {
            const auto& components = patterns_[cursor.pattern];
            const std::string& component = components[cursor.index];
            const bool last = cursor.index + 1 == components.size();
            // The "**" cursor is passed on unchanged to every plain subfolder that is not hidden
            // or skipped; the closure in the child then tries the component after it.
            if (component == "**") {
                for (const auto& entry : listing) {
                    if (!entry.isDirectory || isHidden(entry.name) || skipping_.count(entry.name)) continue;
                    children[entry.name].cursors.insert(cursor);
                }
            } else if (!hasWildcard(component)) {
                const FileKit::DirEntry* entry = find(component);
                if (entry == nullptr) continue;
                const std::string path = childPath(folder, component);
                // A last component matches the entry whether it is a file or a folder.
                if (last) {
                    matches_.push_back(path);
                } else if (leadsToFolder(*entry, path)) {
                    Child& child = children[component];
                    child.cursors.insert({cursor.pattern, cursor.index + 1});
                    child.named = true;
                }
            } else {
                const std::optional<Regex> expression = componentRegex(component);
                // A component that fails to compile drops only this cursor.
                if (!expression) continue;
                // Dot names qualify only when the component itself starts with ".": ".*" finds
                // ".env", "*" does not.
                const bool dotNamesQualify = isHidden(component);
                for (const auto& entry : listing) {
                    if (isHidden(entry.name) && !dotNamesQualify) continue;
                    // Skipped names are left out even for a last component, which the literal
                    // branch does not do.
                    if (skipping_.count(entry.name) || !expression->search(entry.name)) continue;
                    const std::string path = childPath(folder, entry.name);
                    if (last) {
                        matches_.push_back(path);
                    } else if (leadsToFolder(entry, path)) {
                        children[entry.name].cursors.insert({cursor.pattern, cursor.index + 1});
                    }
                }
            }
        }

        for (const auto& [name, child] : children) {
            const std::string path = childPath(folder, name);
            // The walk stays on one volume unless a literal component crosses.
            if (!child.named && FileKit::mountPoints().count(path)) continue;
            walk(path, child.cursors);
        }
    }

    // Moves the matches out, leaving this walk's list empty.
    std::vector<std::string> takeMatches() { return std::move(matches_); }

private:
    std::vector<std::vector<std::string>> patterns_;
    // A reference, so the caller's set must outlive the walk; expand passes its own argument.
    const std::unordered_set<std::string>& skipping_;
    std::vector<std::string> matches_;
};

// Running until `start` passes the end handles a trailing segment; "/a//b/" gives {"a", "b"}.
std::vector<std::string> splitComponents(const std::string& pattern) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t end = pattern.find('/', start);
        if (end == std::string::npos) end = pattern.size();
        if (end > start) components.push_back(pattern.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

}  // namespace

std::vector<std::string> expand(const std::vector<std::string>& patterns, const std::string& base,
                                const std::unordered_set<std::string>& skipping) {
    std::vector<std::vector<std::string>> split;
    for (const std::string& pattern : patterns) {
        // Patterns that split to nothing, such as "" or "/", are dropped here.
        auto components = splitComponents(pattern);
        if (!components.empty()) split.push_back(std::move(components));
    }
    if (split.empty()) return {};
    CursorSet start;
    for (std::size_t i = 0; i < split.size(); ++i) start.insert({i, 0});
    Walk walk(std::move(split), skipping);
    walk.walk(base, start);
    std::vector<std::string> matches = walk.takeMatches();
    // Overlapping patterns can reach the same path more than once; sorting then `unique` keeps one
    // copy in byte order.
    std::sort(matches.begin(), matches.end());
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    return matches;
}

bool hasWildcard(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

std::optional<Regex> componentRegex(const std::string& component) {
    // One process-wide cache shared by all threads; the lock is held through compilation too.
    static std::mutex lock;
    static std::unordered_map<std::string, Regex> cache;
    std::lock_guard guard(lock);
    if (const auto found = cache.find(component); found != cache.end()) return found->second;
    // Failures are not stored, so a component that does not compile is tried again on its next use.
    std::optional<Regex> compiled = Regex::compile(componentExpression(component));
    if (compiled) cache.emplace(component, *compiled);
    return compiled;
}

const std::unordered_set<std::string>& skippedFolderNames() {
    static const std::unordered_set<std::string> names = {
        "Library",     "Applications", "node_modules", ".git",        ".Trash",  ".cache", ".npm",
        ".pnpm-store", ".yarn",        ".cargo",       ".rustup",     ".gradle", ".gem",   ".m2",
        ".nvm",        ".bun",         ".deno",        "DerivedData", "Pods",
    };
    return names;
}

}  // namespace qv::Glob
