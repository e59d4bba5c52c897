#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/policy/AccessRule.h"

// Reading rule files (".qvignore") for the policy compiler.
namespace qv {

// Each line trimmed of white space and line breaks at both ends; empty lines and lines beginning with "#" dropped.
std::vector<std::string> cleanRuleLines(const std::vector<std::string>& lines);

// The cleaned lines of a rule file, split at every line break (LF, CR, VT, FF, U+0085, U+2028, U+2029).
// A missing or unreadable file, or one that is not valid UTF-8, gives no lines.
std::vector<std::string> readRuleFile(const std::string& path);

// Whether the folder's own ".qvignore" holds a line that is exactly "/" or "." (closing the whole folder).
bool ruleFileClosesFolder(const std::string& folder);

// Whether a rule file found while walking `scannedFolder` may be used: its resolved target must lie within the
// scanned folder, so a link planted in a project cannot pull in (and so expose) a file from elsewhere.
bool ruleFileInside(const std::string& ruleFile, const std::string& scannedFolder);

// Texts beginning with "~/" whose rest (one trailing "/" removed) is not empty go to `homeRelative` as that rest; every
// other text goes unchanged to `other`.
struct HomeRelativeSplit {
    std::vector<std::string> homeRelative;
    std::vector<std::string> other;
};
HomeRelativeSplit splitHomeRelative(const std::vector<std::string>& lines);

// The access prefix of a trimmed line: the text before the first ":" upper-cased (not trimmed) is "RW" or "RO",
// and the text after it, trimmed of spaces and tabs, is not empty. Returns the rule and that path text.
std::optional<std::pair<AccessRule, std::string>> parseAccessPrefix(std::string_view line);

}  // namespace qv
