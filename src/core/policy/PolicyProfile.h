#pragma once

#include <string>
#include <vector>

#include "core/policy/Policy.h"
#include "platform/paths/PlatformPaths.h"

namespace qv {

// The seatbelt profile of a policy: the only text the sandbox ever sees of it. Later blocks reopen or close
// again what earlier blocks decided, and a `file-write*` rule is not undone by a later `file*` rule.

// The whole profile. Reads the file system only to tell folders from files; never fails.
std::string sbpl(const Policy& policy, const PlatformPaths& platform = PlatformPaths::current());

// One rule block: an empty line, "; " and the comment, "(allow|deny <operation>", the filter lines, ")".
// Repeated lines are dropped; with no line left the block is the empty text.
std::string renderRuleBlock(bool deny, const std::string& operation, const std::string& comment,
                            const std::vector<std::string>& lines);

// What every process needs to start, the network text, and the operating system's own folders.
std::string baseRules(bool toolchain, bool openWithOtherApps, NetworkAccess network,
                      const PlatformPaths& platform = PlatformPaths::current());

// Expressions for every rule file below home, the app's log folder and each login-PATH folder (the folder
// and its direct entries).
std::vector<std::string> writeFloorRegexes(const std::string& home, const std::vector<std::string>& pathBinDirs);

// A path inside a profile string: backslash, double quote, line feed, carriage return and tab escaped.
std::string quoteProfilePath(const std::string& path);
// Line feeds and carriage returns written as \n and \r, so that a name cannot start a line of its own.
std::string escapeLineBreaks(const std::string& text);

// Filter lines: a subtree, an exact path, a regular expression.
std::string subpathLine(const std::string& path);
std::string literalLine(const std::string& path);
std::string regexLine(const std::string& expression);
// A subtree line for an existing folder (links followed), an exact-path line for anything else.
std::string pathLineByKind(const std::string& path);

}  // namespace qv
