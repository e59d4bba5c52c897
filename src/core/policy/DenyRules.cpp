/*
 * Turns "!" exception lines and .qvignore rule files into hidden paths, read-only paths, reopened
 * paths and stored deny patterns. exposedPaths gathers the "!" texts from the launch's rule lines
 * and globs them at the home folder and inside each rule folder. applyRuleFile reads one rule
 * file, sorts each line into deny, home-deny, RO or exception lists, expands them through
 * expandWithin and records the deny patterns in the ScanResult so that later names are covered.
 * Every folder-relative pattern is first normalised by folderRelativePattern. ancestorRuleFiles
 * lists the .qvignore files between the home folder and a folder, outermost first.
 */
#include "core/policy/DenyRules.h"

#include <algorithm>

#include "core/files/FileKit.h"
#include "core/policy/Glob.h"
#include "core/policy/GlobPattern.h"
#include "core/policy/PathResolution.h"
#include "core/policy/RuleFiles.h"
#include "core/policy/RuleLines.h"
#include "core/text/TextTrim.h"

namespace qv::PolicyBuilder {

namespace {

// rfind from position 0 can match only at the start.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool atOrBelow(const std::string& path, const std::string& folder) {
    return path == folder || startsWith(path, folder + "/");
}

// ASCII only, so "rw:", "Rw:" and "RW:" all give the same prefix.
std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The rest of a "~/" text without one trailing "/", when that is not empty.
std::optional<std::string> homeRelativeRest(const std::string& text) {
    if (!startsWith(text, "~/")) return std::nullopt;
    std::string rest = text.substr(2);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.empty()) return std::nullopt;
    return rest;
}

}  // namespace

std::string folderRelativePattern(const std::string& text) {
    if (startsWith(text, "/")) return text.substr(1);
    std::string_view withoutSlash = text;
    if (!withoutSlash.empty() && withoutSlash.back() == '/') withoutSlash.remove_suffix(1);
    // The trailing slash is ignored only for this test, so "logs/" counts as a plain name.
    if (withoutSlash.find('/') != std::string_view::npos) return text;
    return "**/" + text;
}

std::vector<std::string> exposedPaths(const std::string& home, const std::vector<std::string>& workDirs,
                                      const std::vector<std::string>& rules,
                                      const std::optional<std::vector<std::string>>& ruleFolders) {
    std::vector<std::string> texts;
    // Only "!" lines whose text is not blank count.
    for (const std::string& line : ruleLines(home, workDirs, rules)) {
        if (!startsWith(line, "!")) continue;
        std::string text = text::trimBlanks(std::string_view(line).substr(1));
        if (!text.empty()) texts.push_back(std::move(text));
    }
    if (texts.empty()) return {};
    // Both parts of the split are expanded at the home folder; only the non-home-relative texts
    // are also searched inside the rule folders below.
    const HomeRelativeSplit split = splitHomeRelative(texts);

    std::vector<std::string> result;
    // Drops matches that leave their base according to staysInside, resolves the rest and removes
    // duplicates across all bases, keeping first-seen order.
    auto keep = [&result](const std::vector<std::string>& matches, const std::string& base) {
        for (const std::string& match : matches) {
            if (!staysInside(match, base)) continue;
            std::string resolved = resolvedPath(match);
            if (std::find(result.begin(), result.end(), resolved) == result.end())
                result.push_back(std::move(resolved));
        }
    };
    keep(Glob::expand(homePatterns(split.other), home, {}), home);
    keep(Glob::expand(split.homeRelative, home, {}), home);

    std::vector<std::string> folderPatterns;
    for (const std::string& text : split.other) folderPatterns.push_back(folderRelativePattern(text));
    // Given rule folders are used as they are; otherwise they are computed from the same rule
    // lines.
    const std::vector<std::string> folders =
        ruleFolders ? *ruleFolders : PolicyBuilder::ruleFolders(home, workDirs, rules);
    for (const std::string& folder : folders) {
        // Inside rule folders the skipped folder names are excluded, which the home-folder
        // expansions above do not do.
        keep(Glob::expand(folderPatterns, folder, Glob::skippedFolderNames()), folder);
    }
    return result;
}

void applyRuleFile(const std::string& file, const std::string& folder, const std::string& home,
                   const std::optional<std::string>& within, ScanResult& into) {
    std::vector<std::string> deny, homeDeny, readOnly, exceptions;
    for (const std::string& line : readRuleFile(file)) {
        // These two lines would otherwise turn into patterns naming the folder itself.
        if (line == "/" || line == ".") continue;
        // A "!" with nothing after it is not an exception and falls through to the checks below.
        if (startsWith(line, "!")) {
            const std::string text = text::trimBlanks(std::string_view(line).substr(1));
            if (!text.empty()) {
                exceptions.push_back(folderRelativePattern(text));
                continue;
            }
        }
        if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
            const std::string prefix = upperAscii(line.substr(0, colon));
            const std::string text = text::trimBlanks(std::string_view(line).substr(colon + 1));
            if ((prefix == "RW" || prefix == "RO") && !text.empty()) {
                // A rule file inside a folder can open nothing, and cannot reach outside its folder.
                if (prefix == "RO" && !homeRelativeRest(text)) readOnly.push_back(folderRelativePattern(text));
                continue;
            }
        }
        // "~/x/" hides "x" below the home folder; every other line is made folder-relative.
        if (auto rest = homeRelativeRest(line)) {
            homeDeny.push_back(std::move(*rest));
        } else {
            deny.push_back(folderRelativePattern(line));
        }
    }

    // Hidden matches are taken without the staysInside check that the read-only and exception
    // matches below must pass.
    for (std::string& match : expandWithin(deny, folder, within)) into.hidden.push_back(std::move(match));
    for (std::string& match : Glob::expand(homeDeny, home, {})) into.hidden.push_back(std::move(match));
    for (const std::string& match : expandWithin(readOnly, folder, within)) {
        if (staysInside(match, folder)) into.readOnly.insert(resolvedPath(match));
    }
    for (std::string& match : expandWithin(exceptions, folder, within)) {
        if (staysInside(match, folder)) into.exposed.push_back(std::move(match));
    }

    for (const std::string& pattern : deny) {
        std::string base = folder;
        if (within && startsWith(pattern, "**/")) {
            base = *within;
        } else if (within) {
            // Only a pattern whose literal lead reaches into the confining folder can match there.
            std::vector<std::string> lead{folder};
            for (const std::string& component : pathComponents(pattern)) {
                if (component == "**" || Glob::hasWildcard(component)) break;
                lead.push_back(component);
            }
            if (!atOrBelow(FileKit::join(lead), *within)) continue;
        }
        into.addPattern(PatternRule{pattern, base, pattern, within});
    }
    // Home deny patterns are stored at the home folder without confinement, even when `within` is
    // set.
    into.addPatterns(homeDeny, home, std::nullopt);
}

std::vector<std::string> expandWithin(const std::vector<std::string>& patterns, const std::string& base,
                                      const std::optional<std::string>& within) {
    if (patterns.empty()) return {};
    // Without `within`, no folder names are skipped.
    if (!within) return Glob::expand(patterns, base, {});
    std::vector<std::string> anyDepth, anchored;
    for (const std::string& pattern : patterns) (startsWith(pattern, "**/") ? anyDepth : anchored).push_back(pattern);
    std::vector<std::string> result = Glob::expand(anyDepth, *within, Glob::skippedFolderNames());
    // Anchored matches are taken at `base` but kept only at or below the confining folder.
    for (std::string& match : Glob::expand(anchored, base, Glob::skippedFolderNames())) {
        if (atOrBelow(match, *within)) result.push_back(std::move(match));
    }
    return result;
}

std::vector<std::string> ancestorRuleFiles(const std::string& folder, const std::string& home) {
    std::vector<std::string> files;
    // Starts at the parent, so a .qvignore in `folder` itself is not listed. It walks up while
    // strictly below the home folder, and the parent check stops the walk at the root.
    std::string current = parentFolder(folder);
    while (startsWith(current, home + "/")) {
        const std::string file = FileKit::join({current, ".qvignore"});
        if (pathExists(file)) files.push_back(file);
        const std::string parent = parentFolder(current);
        if (parent == current) break;
        current = parent;
    }
    // Collected innermost first, so the order is reversed to put the outermost first. The list is
    // empty when `folder` is the home folder or outside it.
    std::reverse(files.begin(), files.end());
    return files;
}

}  // namespace qv::PolicyBuilder
