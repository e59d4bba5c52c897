/*
 * Turns rule files into cleaned lines and reads the access prefixes of those lines. readRuleFile
 * loads a file and hands its split lines to cleanRuleLines. The other functions test or split
 * lines that are already cleaned. Two spellings of the access rules meet here: the exact raw
 * values "RW", "RO" and "--", and the rule-line prefixes, which are read in any letter case.
 */
#include "core/policy/RuleFiles.h"

#include <algorithm>

#include "core/files/FileKit.h"
#include "core/policy/PathResolution.h"
#include "platform/files/FileIO.h"
#include "core/text/TextTrim.h"

namespace qv {

namespace {

// Only ASCII a to z change. Every other byte, including the bytes of multi-byte UTF-8 characters,
// passes through, so "rw" becomes "RW" and "ü" is untouched.
std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

std::string_view rawValue(AccessRule rule) {
    switch (rule) {
        case AccessRule::readWrite:
            return "RW";
        case AccessRule::readOnly:
            return "RO";
        case AccessRule::denied:
            return "--";
    }
    // Reached only for a value outside the three named rules.
    return "--";
}

std::optional<AccessRule> accessRuleFromRaw(std::string_view raw) {
    for (AccessRule rule : allAccessRules) {
        // The comparison is exact and case-sensitive, so "ro" gives none, unlike
        // parseAccessPrefix.
        if (rawValue(rule) == raw) return rule;
    }
    return std::nullopt;
}

std::vector<std::string> cleanRuleLines(const std::vector<std::string>& lines) {
    std::vector<std::string> cleaned;
    for (const std::string& line : lines) {
        std::string trimmed = text::trimWhitespaceAndNewlines(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        cleaned.push_back(std::move(trimmed));
    }
    return cleaned;
}

std::vector<std::string> readRuleFile(const std::string& path) {
    const std::optional<std::string> content = FileIO::read(path);
    if (!content || !FileKit::isValidUtf8(*content)) return {};
    return cleanRuleLines(text::splitLines(*content));
}

bool ruleFileClosesFolder(const std::string& folder) {
    const std::vector<std::string> lines = readRuleFile(FileKit::join({folder, ".qvignore"}));
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line == "/" || line == "."; });
}

bool ruleFileInside(const std::string& ruleFile, const std::string& scannedFolder) {
    const std::string target = resolvedPath(ruleFile);
    const std::string folder = resolvedPath(scannedFolder);
    // The boundary test keeps out a sibling that shares a name prefix. With folder "/a/b",
    // "/a/bc/x" fails at 'c' while "/a/b/x" passes. "/" is special-cased because its own slash is
    // already the boundary. A target equal to the folder fails the size test.
    return target.size() > folder.size() && target.compare(0, folder.size(), folder) == 0 &&
           (folder == "/" || target[folder.size()] == '/');
}

HomeRelativeSplit splitHomeRelative(const std::vector<std::string>& lines) {
    HomeRelativeSplit split;
    for (const std::string& line : lines) {
        if (line.rfind("~/", 0) == 0) {
            std::string rest = line.substr(2);
            // "~/" and "~//" both end with an empty rest and so fall through to `other`.
            if (!rest.empty() && rest.back() == '/') rest.pop_back();
            if (!rest.empty()) {
                split.homeRelative.push_back(std::move(rest));
                continue;
            }
        }
        split.other.push_back(line);
    }
    return split;
}

std::optional<std::pair<AccessRule, std::string>> parseAccessPrefix(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Only the first colon splits, so "RW:a:b" names "a:b". A prefix with a space, such as " RW",
    // is rejected.
    const std::string prefix = upperAscii(line.substr(0, colon));
    AccessRule rule;
    if (prefix == "RW") {
        rule = AccessRule::readWrite;
    } else if (prefix == "RO") {
        rule = AccessRule::readOnly;
    } else {
        return std::nullopt;
    }
    std::string path = text::trimSpacesAndTabs(line.substr(colon + 1));
    if (path.empty()) return std::nullopt;
    return std::make_pair(rule, std::move(path));
}

}  // namespace qv
