/*
 * Turns a launch's ordered rule lines into read-write paths, read-only paths and wildcard
 * patterns. ruleLines gathers the lines. parseRuleLines reads each access prefix, hands the path
 * text to resolveTargets and applies the result, so that a later line overrides an earlier one.
 * ruleFolders picks, from those paths, the topmost existing folders under the home folder.
 * homePatterns normalizes pattern lines for use at the home folder.
 */
#include "core/policy/RuleLines.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/files/FileKit.h"
#include "core/policy/Glob.h"
#include "core/policy/PathResolution.h"
#include "core/policy/RuleFiles.h"
#include "core/text/TextTrim.h"

namespace qv {

namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Appending "/" keeps name prefixes apart: "/h/pa" is not below "/h/p", and no path is below
// itself.
bool isBelow(const std::string& path, const std::string& folder) { return startsWith(path, folder + "/"); }

bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Whether a resolved path is still the home folder or inside it.
bool withinHome(const std::string& resolved, const std::string& home) {
    // The home folder is resolved too, so a home reached through a link still compares equal with
    // resolved paths.
    const std::string realHome = resolvedPath(home);
    return resolved == realHome || isBelow(resolved, realHome);
}

}  // namespace

ParsedRuleLines parseRuleLines(const std::string& home, const std::vector<std::string>& workDirs,
                               const std::vector<std::string>& rules) {
    ParsedRuleLines parsed;
    for (const std::string& line : PolicyBuilder::ruleLines(home, workDirs, rules)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string prefix = upperAscii(line.substr(0, colon));
        const bool readWrite = prefix == "RW";
        if (!readWrite && prefix != "RO") continue;
        const std::string text = text::trimBlanks(std::string_view(line).substr(colon + 1));
        if (text.empty()) continue;

        const PolicyBuilder::ResolvedTargets resolved = PolicyBuilder::resolveTargets(text, home);
        if (resolved.pattern) {
            // A glob seen again is removed from both lists before it is appended to the chosen
            // one. The last line's access wins, and the glob keeps one place, at the end of that
            // list.
            auto sameGlob = [&](const PatternRule& rule) { return rule.glob == resolved.pattern->glob; };
            std::erase_if(parsed.readWritePatterns, sameGlob);
            std::erase_if(parsed.readOnlyPatterns, sameGlob);
            (readWrite ? parsed.readWritePatterns : parsed.readOnlyPatterns).push_back(*resolved.pattern);
        }
        for (const std::string& target : resolved.targets) {
            if (readWrite) {
                // Moving a target from one side to the other keeps the two disjoint. A repeated RW
                // target keeps its first position.
                parsed.readOnly.erase(target);
                if (std::find(parsed.readWrite.begin(), parsed.readWrite.end(), target) == parsed.readWrite.end()) {
                    parsed.readWrite.push_back(target);
                }
            } else {
                std::erase(parsed.readWrite, target);
                parsed.readOnly.insert(target);
            }
        }
    }
    return parsed;
}

}  // namespace qv

namespace qv::PolicyBuilder {

std::vector<std::string> ruleLines(const std::string& home, const std::vector<std::string>& workDirs,
                                   const std::vector<std::string>& rules) {
    std::vector<std::string> lines;
    for (const std::string& folder : workDirs) lines.push_back("RW:" + folder);
    for (std::string& line : readRuleFile(FileKit::join({home, ".qvignore"}))) lines.push_back(std::move(line));
    for (std::string& line : cleanRuleLines(rules)) lines.push_back(std::move(line));
    return lines;
}

ResolvedTargets resolveTargets(const std::string& text, const std::string& home) {
    const std::string expanded = FileKit::expand(text, home);
    if (pathExists(expanded)) {
        const std::string resolved = resolvedPath(expanded);
        // A link below the home folder that leads out of it is not followed: an earlier session may have
        // planted it in a folder it could write.
        if (isBelow(expanded, home) && !withinHome(resolved, home)) return {};
        return {{resolved}, std::nullopt};
    }
    std::string glob = text::trimBlanks(text);
    const std::string source = glob;
    if (startsWith(glob, "~/")) glob.erase(0, 2);
    // Text without wildcards that names nothing is kept as expanded, with no resolution.
    if (!Glob::hasWildcard(glob)) return {{expanded}, std::nullopt};

    ResolvedTargets result;
    if (!startsWith(glob, "/")) result.pattern = PatternRule{source, home, glob, std::nullopt};
    for (const std::string& match : Glob::expand({glob}, home, {})) {
        // Each match is kept only if staysInside accepts it against the home folder, and it is
        // stored resolved.
        if (staysInside(match, home)) result.targets.push_back(resolvedPath(match));
    }
    return result;
}

std::vector<std::string> ruleFolders(const std::vector<std::string>& readWrite, const std::set<std::string>& readOnly,
                                     const std::string& home) {
    std::vector<std::string> candidates = readWrite;
    candidates.insert(candidates.end(), readOnly.begin(), readOnly.end());
    std::vector<std::string> folders;
    for (const std::string& path : candidates) {
        // Paths outside the home folder are skipped, and so are paths that are not existing
        // folders, such as files and missing paths.
        if (path != home && !isBelow(path, home)) continue;
        if (!isDirectory(path)) continue;
        // A path below any other candidate is dropped: with "/h/p" and "/h/p/src", only "/h/p"
        // remains. If the home folder is itself a candidate, every other path at or below it is
        // below home, so only home remains. Duplicates do not exclude each other, hence the
        // membership check below.
        const bool belowAnother = std::any_of(candidates.begin(), candidates.end(), [&](const std::string& other) {
            return other != path && isBelow(path, other);
        });
        if (belowAnother) continue;
        if (std::find(folders.begin(), folders.end(), path) == folders.end()) folders.push_back(path);
    }
    return folders;
}

std::vector<std::string> ruleFolders(const std::string& home, const std::vector<std::string>& workDirs,
                                     const std::vector<std::string>& rules) {
    const ParsedRuleLines parsed = parseRuleLines(home, workDirs, rules);
    return ruleFolders(parsed.readWrite, parsed.readOnly, home);
}

std::vector<std::string> homePatterns(const std::vector<std::string>& lines) {
    std::vector<std::string> patterns;
    for (std::string line : lines) {
        // Only one character is stripped at each end, so "//x" keeps "/x". "/" reduces to empty
        // and "./" reduces to "."; both are skipped.
        if (startsWith(line, "/")) line.erase(0, 1);
        if (!line.empty() && line.back() == '/') line.pop_back();
        if (line.empty() || line == ".") continue;
        patterns.push_back(std::move(line));
    }
    return patterns;
}

}  // namespace qv::PolicyBuilder
