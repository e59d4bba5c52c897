#include "core/policy/PolicyScan.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "core/files/FileKit.h"
#include "core/policy/BuiltinPaths.h"
#include "core/policy/DenyRules.h"
#include "core/policy/Glob.h"
#include "core/policy/PathResolution.h"
#include "core/policy/RuleFiles.h"
#include "core/policy/RuleLines.h"
#include "core/text/TextTrim.h"

namespace qv::PolicyBuilder {

namespace {

const std::string kRuleFileName = ".qvignore";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool below(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && startsWith(path, folder) && path[folder.size()] == '/';
}

// Whether a rule line only opens or reopens something, so that it takes no part as a deny line. "RW:" or "RO:"
// and a lone "!" without a text are deny lines like any other.
bool isOpeningOrException(const std::string& line) {
    if (parseAccessPrefix(line)) return true;
    return !line.empty() && line[0] == '!' && !text::trimSpacesAndTabs(std::string_view(line).substr(1)).empty();
}

// A deny line in the form applied inside a folder: "/x" anchored, "a/b" anchored, a bare name at any depth.
std::string folderGlob(const std::string& line) {
    if (startsWith(line, "/")) return line.substr(1);
    std::string withoutSlash = line;
    if (!withoutSlash.empty() && withoutSlash.back() == '/') withoutSlash.pop_back();
    if (withoutSlash.find('/') != std::string::npos) return line;
    return "**/" + line;
}

// Deny matches go to `hidden`, unless a rule names the match (or where its link leads): then it stays open.
void fileMatches(const std::vector<std::string>& matches, const std::set<std::string>& opened, ScanResult& into) {
    for (const std::string& match : matches) {
        if (isOpened(match, opened)) {
            into.reopenedOverrides.push_back(match);
        } else {
            into.hidden.push_back(match);
        }
    }
}

bool hasRuleFile(const std::vector<FileKit::DirEntry>& entries) {
    for (const FileKit::DirEntry& entry : entries) {
        if (entry.name == kRuleFileName) return true;
    }
    return false;
}

// The sub-folders a walk descends into: real folders, no dot folders, no skipped names, no other volumes.
std::vector<std::string> walkableChildren(const std::string& folder, const std::vector<FileKit::DirEntry>& entries) {
    std::vector<std::string> children;
    const auto& skipped = Glob::skippedFolderNames();
    const auto& mounts = FileKit::mountPoints();
    for (const FileKit::DirEntry& entry : entries) {
        if (!entry.isDirectory || entry.name.empty() || entry.name[0] == '.' || skipped.count(entry.name) != 0) {
            continue;
        }
        std::string child = FileKit::join({folder, entry.name});
        if (mounts.count(child) != 0) continue;
        children.push_back(std::move(child));
    }
    return children;
}

void collectRuleFilesBelow(const std::string& folder, const std::string& ruleFolder, std::vector<std::string>& into) {
    const std::vector<FileKit::DirEntry> entries = FileKit::entries(folder);
    if (entries.empty()) return;
    const std::string file = FileKit::join({folder, kRuleFileName});
    // A rule file whose link leads out of the rule folder is not the project's own: it is ignored.
    if (hasRuleFile(entries) && ruleFileInside(file, ruleFolder)) {
        if (ruleFileClosesFolder(folder)) return;
        into.push_back(file);
    }
    for (const std::string& child : walkableChildren(folder, entries)) collectRuleFilesBelow(child, ruleFolder, into);
}

// Runs `work(i)` for every index on a bounded set of threads and returns when all are done. Each index runs
// exactly once; when no thread can be started the calling thread does the work.
template <typename Work>
void forEachConcurrently(std::size_t count, const Work& work) {
    std::atomic<std::size_t> next{0};
    auto drain = [&]() {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    const std::size_t threads = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::jthread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(drain);
        } catch (const std::system_error&) {
            break;
        }
    }
    drain();
}

}  // namespace

void protectRuleFile(const std::string& file, ScanResult& into) {
    if (pathExists(file)) into.readOnly.insert(resolvedPath(file));
}

void walkRuleFolder(const std::string& folder, const std::string& ruleFolder, const std::string& home,
                    ScanResult& into) {
    const std::vector<FileKit::DirEntry> entries = FileKit::entries(folder);
    if (entries.empty()) return;
    const std::string file = FileKit::join({folder, kRuleFileName});
    // A rule file whose link leads out of the rule folder could pull in, and so expose, any file: ignored.
    if (hasRuleFile(entries) && ruleFileInside(file, ruleFolder)) {
        if (ruleFileClosesFolder(folder)) {
            into.hidden.push_back(folder);
            return;
        }
        into.addRuleFile(file);
        protectRuleFile(file, into);
        applyRuleFile(file, folder, home, std::nullopt, into);
    }
    for (const std::string& child : walkableChildren(folder, entries)) walkRuleFolder(child, ruleFolder, home, into);
}

void collectRuleFiles(const std::string& folder, std::vector<std::string>& into) {
    collectRuleFilesBelow(folder, folder, into);
}

void scanRuleFolder(const std::string& folder, ScanResult& into, const std::vector<std::string>& denyGlobs,
                    const std::set<std::string>& opened, const std::string& home) {
    into.addPatterns(denyGlobs, folder, std::nullopt);
    fileMatches(Glob::expand(denyGlobs, folder, Glob::skippedFolderNames()), opened, into);
    for (const std::string& file : ancestorRuleFiles(folder, home)) {
        into.addRuleFile(file);
        applyRuleFile(file, parentFolder(file), home, folder, into);
    }
    walkRuleFolder(folder, folder, home, into);
}

ScanResult scan(const std::string& home, const std::vector<std::string>& workDirs, const std::set<std::string>& opened,
                const std::vector<std::string>& rules, const std::optional<std::vector<std::string>>& ruleFolders,
                bool toolchain, const std::vector<std::string>& extraPaths, const PlatformPaths& platform) {
    ScanResult result;
    const std::string globalFile = FileKit::join({home, kRuleFileName});
    protectRuleFile(globalFile, result);
    if (pathExists(globalFile)) result.addRuleFile(globalFile);

    std::vector<std::string> denyLines;
    for (const std::string& line : ruleLines(home, workDirs, rules)) {
        if (!isOpeningOrException(line)) denyLines.push_back(line);
    }
    const HomeRelativeSplit split = splitHomeRelative(denyLines);
    const std::vector<std::string>& homeRelative = split.homeRelative;
    const std::vector<std::string>& others = split.other;

    std::vector<std::string> homeGlobs = homePatterns(others);
    homeGlobs.insert(homeGlobs.end(), homeRelative.begin(), homeRelative.end());
    for (const std::string& store : credentialStoresInToolFolders(toolchain, platform)) homeGlobs.push_back(store);
    result.addPatterns(homeGlobs, home, std::nullopt);
    fileMatches(Glob::expand(homeGlobs, home, {}), opened, result);

    std::vector<std::string> denyGlobs;
    for (const std::string& line : others) {
        if (line != "/" && line != ".") denyGlobs.push_back(folderGlob(line));
    }
    for (const std::string& essential : essentialPaths(home, toolchain))
        result.addPatterns(denyGlobs, essential, std::nullopt);

    const std::vector<std::string> folders =
        ruleFolders ? *ruleFolders : PolicyBuilder::ruleFolders(home, workDirs, rules);

    for (const std::string& extra : extraPaths) {
        bool inRuleFolder = extra == home;
        for (const std::string& folder : folders)
            inRuleFolder = inRuleFolder || extra == folder || below(extra, folder);
        if (!inRuleFolder) result.addPatterns(denyGlobs, extra, std::nullopt);
    }

    std::vector<ScanResult> perFolder(folders.size());
    forEachConcurrently(folders.size(), [&](std::size_t i) {
        const FileKit::ListingCacheScope cache;
        scanRuleFolder(folders[i], perFolder[i], denyGlobs, opened, home);
    });
    for (const ScanResult& folderResult : perFolder) result.merge(folderResult);
    return result;
}

}  // namespace qv::PolicyBuilder
