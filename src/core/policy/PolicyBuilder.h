#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/policy/NetworkAccess.h"
#include "core/policy/PatternRule.h"
#include "core/policy/Policy.h"

// The policy compiler. Its functions are grouped by topic in the PolicyBuilder headers and sources of this
// folder (rule lines, deny rules and exceptions, the scan, the built-in groups); this header holds the shared
// working types and the entry points.
namespace qv::PolicyBuilder {

// What the path text of one "RW:" or "RO:" line resolves to.
struct ResolvedTargets {
    // Absolute paths; may be empty.
    std::vector<std::string> targets;
    // Present only when the text is stored as a pattern.
    std::optional<PatternRule> pattern;

    bool operator==(const ResolvedTargets&) const = default;
};

// What the scan of the rule folders and rule files collects. One result per work item; a work item writes only
// its own, and the results are merged afterwards on one thread.
struct ScanResult {
    // Hidden paths, as matched (not resolved).
    std::vector<std::string> hidden;
    // Read-only paths, symbolic links resolved.
    std::set<std::string> readOnly;
    // Exceptions carved back out, as matched.
    std::vector<std::string> exposed;
    // Deny patterns, without duplicates (all four fields compared).
    std::vector<PatternRule> patterns;
    // Deny matches that a rule opens again.
    std::vector<std::string> reopenedOverrides;
    // Rule files applied, without duplicates.
    std::vector<std::string> ruleFiles;

    bool operator==(const ScanResult&) const = default;

    // Appends one pattern per glob text (`source` and `glob` the text) unless an equal rule is there.
    void addPatterns(const std::vector<std::string>& globs, const std::string& base,
                     const std::optional<std::string>& scope);
    // Appends `pattern` unless an equal rule is there.
    void addPattern(const PatternRule& pattern);
    // Appends `file` to `ruleFiles` unless present.
    void addRuleFile(const std::string& file);
    // Adds another result: hidden, exposed and reopened paths appended as they are, read-only paths united,
    // patterns and rule files appended unless already present.
    void merge(const ScanResult& other);
};

// The inputs of one policy build.
struct BuildInputs {
    std::string home;
    // The project folders, first one first.
    std::vector<std::string> workDirs;
    // The program's own app bundle when it lies inside the home folder, else empty.
    std::vector<std::string> ownBundle;
    // The launcher's own rule lines, uncleaned.
    std::vector<std::string> rules;
    // The app's data folders.
    std::vector<std::string> appDataPaths;
    // Paths named on the app's command line.
    std::vector<std::string> argumentPaths;
    bool toolchain = false;
    bool keychain = false;
    bool openWithOtherApps = false;
    NetworkAccess network = NetworkAccess::full;
};

// Compiles one launch's policy. Never fails and writes no log records.
Policy build(const BuildInputs& inputs);

// The rule files that take part in a launch, without building a policy: "~/.qvignore" when it exists, then for
// each rule folder the rule files above it and inside it.
std::vector<std::string> ruleFiles(const std::string& home, const std::vector<std::string>& workDirs,
                                   const std::vector<std::string>& rules);

}  // namespace qv::PolicyBuilder
