#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/policy/AccessRule.h"
#include "core/policy/Policy.h"
#include "core/policy/Regex.h"
#include "platform/paths/PlatformPaths.h"

namespace qv {

// Literal text that every match of an expression must hold: the text it must start with, and the longest
// text it must contain somewhere. Both empty when the expression gives no such guarantee.
struct RequiredText {
    std::string prefix;
    std::string infix;
    bool operator==(const RequiredText&) const = default;
};
RequiredText requiredText(const std::string& expression);

// What a compiled policy does with any absolute path: built once, then queried many times from any thread.
// Later entries win, in the order of the policy's layers.
class PolicyLookup {
public:
    struct Entry {
        // The literal path, or for a pattern its base joined with its glob.
        std::string path;
        PolicyNode::Kind kind;
        // Absent for a literal entry.
        std::optional<Regex> regex;
        // Text every path the expression matches holds; lets a query skip most expressions cheaply.
        RequiredText required;
    };

    struct Match {
        // The deciding entry's path.
        std::string path;
        AccessRule rule;
        PolicyNode::Kind kind;

        bool operator==(const Match&) const = default;
    };

    explicit PolicyLookup(const Policy& policy, const PlatformPaths& platform = PlatformPaths::current());

    // The deciding entry for a path taken exactly as given (no expansion, no link resolution); none when no
    // entry and no system entry covers it.
    std::optional<Match> lookup(const std::string& path) const;

    // The entries every query falls back to: system roots read-only, scratch folders writable, the system
    // keychain blocked.
    static std::vector<Entry> systemEntries(const PlatformPaths& platform = PlatformPaths::current());

    const std::vector<Entry>& entries() const { return entries_; }
    // Every path the policy names literally, with its kind (a later addition replaces an earlier one).
    const std::unordered_map<std::string, PolicyNode::Kind>& kinds() const { return kinds_; }
    // For each folder on the way to a listed path, the names of its children on that way.
    const std::unordered_map<std::string, std::set<std::string>>& childNames() const { return childNames_; }
    const std::string& home() const { return home_; }

private:
    void add(const std::string& path, PolicyNode::Kind kind, bool listed);
    void addExpression(const std::string& path, PolicyNode::Kind kind, const std::string& expression);
    void addPattern(const PatternRule& pattern, PolicyNode::Kind kind);
    void addDenyPatterns(std::span<const PatternRule> patterns, const std::string& home);

    std::vector<Entry> entries_;
    std::vector<Entry> baseEntries_;
    std::unordered_map<std::string, PolicyNode::Kind> kinds_;
    std::unordered_map<std::string, std::set<std::string>> childNames_;
    std::string home_;
};

// The folder each deny pattern is rooted at (its scope, else its base), each once, in first-seen order.
std::vector<std::string> denyPatternRoots(std::span<const PatternRule> patterns);

// Expressions for the folders a scan below `root` never enters: dot folders at any depth, then the skipped
// folder names that do not start with "." in ascending order.
std::vector<std::string> skippedFolderRegexes(const std::string& root);

}  // namespace qv
