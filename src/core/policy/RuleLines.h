#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/policy/PatternRule.h"
#include "core/policy/PolicyBuilder.h"

namespace qv {

// What the "RW:" and "RO:" lines of a launch open. The last line wins, per exact path and per glob text.
struct ParsedRuleLines {
    // Read-write paths in order of first acceptance, without duplicates.
    std::vector<std::string> readWrite;
    // Read-only paths (never also in `readWrite`).
    std::set<std::string> readOnly;
    // Patterns of wildcard lines; a glob text occurs at most once in both lists together.
    std::vector<PatternRule> readWritePatterns;
    std::vector<PatternRule> readOnlyPatterns;

    bool operator==(const ParsedRuleLines&) const = default;
};

// Interprets the "RW:" and "RO:" lines of `PolicyBuilder::ruleLines`. A prefix in any letter case directly before
// the first ":" counts; the path text is the rest, trimmed of blanks. Every other line is left to the deny rules.
ParsedRuleLines parseRuleLines(const std::string& home, const std::vector<std::string>& workDirs,
                               const std::vector<std::string>& rules);

}  // namespace qv

namespace qv::PolicyBuilder {

// The ordered rule lines of a launch: "RW:" followed by each project folder, the cleaned lines of
// "~/.qvignore", then the launcher's own lines, cleaned.
std::vector<std::string> ruleLines(const std::string& home, const std::vector<std::string>& workDirs,
                                   const std::vector<std::string>& rules);

// What the path text of one "RW:" or "RO:" line names: an existing path, resolved (dropped when it lies below
// the home folder but resolves outside it); a missing path as written; or a wildcard text's current matches
// below the home folder (none reached through a link that leaves the folder), plus its pattern when the text is
// not absolute.
ResolvedTargets resolveTargets(const std::string& text, const std::string& home);

// The topmost existing folders, at or below the home folder, among the read-write paths (in order) and the
// read-only paths (sorted): where nested rule files are looked for.
std::vector<std::string> ruleFolders(const std::vector<std::string>& readWrite, const std::set<std::string>& readOnly,
                                     const std::string& home);
// The rule folders of the "RW:" and "RO:" lines among a launch's rule lines.
std::vector<std::string> ruleFolders(const std::string& home, const std::vector<std::string>& workDirs,
                                     const std::vector<std::string>& rules);

// Pattern lines applied at the home folder: one leading and one trailing "/" removed; empty texts and "."
// dropped ("/build/" gives "build", "//x" gives "/x").
std::vector<std::string> homePatterns(const std::vector<std::string>& lines);

}  // namespace qv::PolicyBuilder
