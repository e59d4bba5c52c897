#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/policy/PatternRule.h"

// Glob patterns as regular-expression texts, for stored rules that must also cover names created later.
namespace qv {

// Each of \ ^ $ . | ? * + ( ) [ ] { } gets a backslash; a double quote becomes "." so that no name can end a
// quoted profile string; every other character is copied.
std::string escapeRegex(std::string_view text);

// The text split at "/", empty components dropped.
std::vector<std::string> pathComponents(std::string_view text);

// One glob component as an expression: "*" is "[^/]*" ("[^./][^/]*" as the first character, so a leading dot is
// never matched), "?" is "[^/]" ("[^./]" first), classes are copied (a double quote inside is dropped, an open
// class is closed), anything else is escaped.
std::string globSegmentToRegex(std::string_view component);

// An anchored expression for `glob` below `base` that matches the named path and every path below it:
// "**/build" below /h/p gives ^/h/p/([^/]+/)*build(/|$).
std::string globToRegex(std::string_view glob, std::string_view base);

// True when a component of the rule's glob other than "**" begins with "." or is a skipped folder name.
bool patternTouchesSkippedFolder(const PatternRule& rule);

// The members that are neither `root` nor below it and lie below no other member.
std::vector<std::string> topmostPaths(const std::string& root, const std::set<std::string>& paths);

}  // namespace qv
