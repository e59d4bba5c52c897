/*
 * Supplies fixed home-relative lists (shell start-up files, configuration files, tool folders,
 * credential stores) and turns them into the built-in path lists a policy carries, by joining them
 * to a home folder and filtering them against the filesystem and the set of opened paths. Most
 * functions are independent builders that take the home folder and the toolchain or keychain
 * switches. readOnlyFiles and startupFileFolders each run their own ShellStartupScan over the
 * start-up files. The override checks at the end compare rule paths with the same lists (start-up
 * files, write floor, log folders, system-denied paths) to report rules that re-expose a protected
 * path, cannot open a path or have no effect. Containment is tested per component, so "/a/bc" is
 * not below "/a/b".
 */
#include "core/policy/BuiltinPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "core/files/FileKit.h"
#include "core/files/LoginPath.h"
#include "core/policy/PathResolution.h"
#include "core/policy/ShellStartupScan.h"

namespace qv::BuiltinPaths {

// Joined to the home folder by readOnlyFiles and dangerousOverrides, and handed to
// ShellStartupScan as the files whose sourced paths are collected; the fish entry is the only one
// with a slash.
const std::vector<std::string> shellStartupFiles = {
    ".zshrc",      ".zprofile",     ".zshenv",     ".zlogin",  ".zlogout",
    ".bashrc",     ".bash_profile", ".bash_login", ".profile", ".config/fish/config.fish",
    ".qv-aliases",
};

// Used only as read-only candidates when the toolchain switch is on; unlike the start-up files,
// they are not scanned for files they load.
const std::vector<std::string> configurationFiles = {
    ".gitconfig",  ".config/git/config", ".editorconfig",  ".gitignore_global",
    ".gitmessage", ".stCommitMsg",       ".tool-versions",
};

// All single-component names: credentialStoresInToolFolders compares a store's first component
// with these exactly, and essentialPaths makes each of them writable under the toolchain switch.
const std::vector<std::string> toolFolders = {
    ".asdf",  ".bun",   ".cache",  ".config", ".deno",    ".dotnet", ".jenv", ".local",
    ".m2",    ".mise",  ".n",      ".nodenv", ".npm",     ".nuget",  ".nvm",  ".pnpm-store",
    ".pyenv", ".rbenv", ".rustup", ".sdkman", ".swiftpm", ".volta",  ".yarn",
};

// Built anew on every call, with the base entries first and the platform's additions after them;
// duplicates between the two are not removed.
std::vector<std::string> credentialStores(const PlatformPaths& platform) {
    std::vector<std::string> stores = {
        ".aws",    ".cargo", ".config/gcloud", ".config/gh", ".docker",           ".gem", ".git-credentials", ".gnupg",
        ".gradle", ".kube",  ".netrc",         ".ssh",       "Library/Keychains",
    };
    stores.insert(stores.end(), platform.extraCredentialStores.begin(), platform.extraCredentialStores.end());
    return stores;
}

}  // namespace qv::BuiltinPaths

namespace qv {

namespace {

// Folders every process writes, joined under ~/Library by essentialPaths. EffectiveRules repeats
// these three names to split essentialPaths into start-up needs and tool folders, so a change here
// has to be mirrored there.
const std::vector<std::string> kLibraryWritten = {"Caches", "Logs", "Saved Application State"};
const std::vector<std::string> kLibraryRead = {"ColorSync", "Fonts", "Preferences"};
const std::vector<std::string> kLibraryToolData = {"Application Support/go", "pnpm"};

// stat follows links, so a link to a folder counts as a folder; any stat failure (missing path, no
// permission) gives false.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Any successful stat counts, whatever the file type; because stat follows links, a link whose
// target is missing reads as absent.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Equal, or `folder` followed by a "/" at the start of `path`. Example: "/h/a/b" is below "/h/a",
// but "/h/ab" is not, because its next character is 'b'.
bool atOrBelow(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// Trailing slashes are removed, but a lone "/" is kept. Example: "/h/p/.qvignore/" gives
// ".qvignore", "name" gives "name", and "/" gives "".
std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

// Fixed paths, whether or not they exist. unwritableOverrides reports any rule at or below one of
// them, and protectStoreFolders repeats the first two.
std::vector<std::string> writeFloorPaths(const std::string& home) {
    return {FileKit::join({home, ".qv", "launchers"}), FileKit::join({home, ".qv", "sessions"}),
            FileKit::join({home, "Applications", "qv"}), FileKit::join({home, "Applications", "qv-debug"})};
}

// The log folder comes first. unwritableOverrides passes the login-PATH folders as `extra` and
// matches the result by equality only, not containment.
std::vector<std::string> logFolderPaths(const std::string& home, const std::vector<std::string>& extra) {
    std::vector<std::string> paths = {FileKit::join({home, "Library", "Logs", "qv"})};
    paths.insert(paths.end(), extra.begin(), extra.end());
    return paths;
}

}  // namespace qv

namespace qv::PolicyBuilder {

std::vector<std::string> keychainPaths(const std::string& home, bool keychain) {
    if (!keychain) return {};
    return {FileKit::join({home, "Library", "Keychains"})};
}

// Only a store with a slash can lie inside a tool folder, so ".aws" is skipped. ".config/gcloud"
// and ".config/gh" are kept because ".config" is a tool folder; "Library/Keychains" is dropped
// because "Library" is not. The results stay home-relative.
std::vector<std::string> credentialStoresInToolFolders(bool toolchain, const PlatformPaths& platform) {
    std::vector<std::string> stores;
    if (!toolchain) return stores;
    for (const std::string& store : BuiltinPaths::credentialStores(platform)) {
        const std::size_t slash = store.find('/');
        if (slash == std::string::npos) continue;
        const std::string first = store.substr(0, slash);
        if (std::find(BuiltinPaths::toolFolders.begin(), BuiltinPaths::toolFolders.end(), first) !=
            BuiltinPaths::toolFolders.end()) {
            stores.push_back(store);
        }
    }
    return stores;
}

// Order: the three written Library folders, then under toolchain the 23 tool folders and the two
// tool data folders. None is checked for existence.
std::vector<std::string> essentialPaths(const std::string& home, bool toolchain) {
    std::vector<std::string> paths;
    for (const std::string& name : kLibraryWritten) paths.push_back(FileKit::join({home, "Library", name}));
    if (!toolchain) return paths;
    for (const std::string& name : BuiltinPaths::toolFolders) paths.push_back(FileKit::join({home, name}));
    for (const std::string& name : kLibraryToolData) paths.push_back(FileKit::join({home, "Library", name}));
    return paths;
}

std::vector<PatternRule> essentialPatterns(const std::string& home, bool toolchain) {
    if (!toolchain) return {};
    // A single glob based at the home folder with no confining folder, so it matches only directly
    // in the home folder unless Glob treats "*" otherwise.
    return {PatternRule{".zcompdump*", home, ".zcompdump*", std::nullopt}};
}

// The three read Library folders plus ~/.CFUserTextEncoding, listed whether or not they exist.
std::vector<std::string> essentialReadOnlyPaths(const std::string& home) {
    std::vector<std::string> paths;
    for (const std::string& name : kLibraryRead) paths.push_back(FileKit::join({home, "Library", name}));
    paths.push_back(FileKit::join({home, ".CFUserTextEncoding"}));
    return paths;
}

std::vector<std::string> readOnlyFiles(const std::string& home, const std::set<std::string>& opened, bool toolchain,
                                       const PlatformPaths& platform) {
    std::vector<std::string> candidates;
    // Candidates in order: start-up files, then configuration files, then whatever the scan finds
    // sourced. No existence check or de-duplication happens here.
    for (const std::string& name : BuiltinPaths::shellStartupFiles) candidates.push_back(FileKit::join({home, name}));
    if (toolchain) {
        for (const std::string& name : BuiltinPaths::configurationFiles) {
            candidates.push_back(FileKit::join({home, name}));
        }
    }
    // A fresh scan on every call; startupFileFolders runs the same scan again and uses its folders
    // instead of its files.
    const ShellStartupScan::SourcedPaths loaded =
        ShellStartupScan::sourcedPaths(home, BuiltinPaths::shellStartupFiles, BuiltinPaths::credentialStores(platform));
    candidates.insert(candidates.end(), loaded.files.begin(), loaded.files.end());
    std::vector<std::string> files;
    for (const std::string& candidate : candidates) {
        // isOpened decides against `opened`. A candidate it reports is left out so that the
        // opening rule is not undone by a read-only entry.
        if (!isOpened(candidate, opened)) files.push_back(candidate);
    }
    return files;
}

std::vector<std::string> startupFileFolders(const std::string& home, const std::set<std::string>& opened,
                                            const PlatformPaths& platform) {
    std::vector<std::string> folders;
    for (const std::string& folder :
         ShellStartupScan::sourcedPaths(home, BuiltinPaths::shellStartupFiles, BuiltinPaths::credentialStores(platform))
             .folders) {
        if (!isOpened(folder, opened)) folders.push_back(folder);
    }
    return folders;
}

std::vector<std::string> pathBinDirs(const std::string& home) {
    std::vector<std::string> folders;
    // Only folders strictly inside the home folder that exist are kept; the home folder itself is
    // excluded. The login-PATH order is preserved.
    for (const std::string& folder : LoginPath::answer(home).directories) {
        if (atOrBelow(folder, home) && folder != home && pathExists(folder)) folders.push_back(folder);
    }
    return folders;
}

void protectStoreFolders(const std::string& home, const std::set<std::string>& opened,
                         std::set<std::string>& readOnly) {
    for (const std::string& folder :
         {FileKit::join({home, ".qv", "launchers"}), FileKit::join({home, ".qv", "sessions"})}) {
        // A store folder that does not exist yet is skipped.
        if (!exists(folder)) continue;
        // Arguments are reversed on purpose: the test asks whether an opened path is the store
        // folder or one of its ancestors. Example: opened "/h/.qv" catches "/h/.qv/launchers";
        // opened "/h/.qv/launchers/x" does not.
        const bool ruleOpensIt = std::any_of(opened.begin(), opened.end(),
                                             [&folder](const std::string& path) { return atOrBelow(folder, path); });
        // Inserted in resolved form.
        if (ruleOpensIt) readOnly.insert(resolvedPath(folder));
    }
}

std::vector<std::string> systemDeniedPaths(const std::string& home, const PlatformPaths& platform) {
    std::vector<std::string> paths;
    // Only removable-volume roots that currently exist are listed.
    for (const std::string& volumes : platform.removableVolumes) {
        if (exists(volumes)) paths.push_back(volumes);
    }
    if (platform.userHomesFolder.empty()) return paths;
    // Every directory entry of the homes folder except the user's own home and the shared folder.
    // `folder == home` is a text comparison, so `home` must be in the same form FileKit::join
    // produces.
    for (const std::string& name : FileKit::names(platform.userHomesFolder)) {
        const std::string folder = FileKit::join({platform.userHomesFolder, name});
        if (folder == home || name == platform.sharedFolderName) continue;
        if (isDirectory(folder)) paths.push_back(folder);
    }
    return paths;
}

std::vector<std::string> closedCredentialSockets(bool keychain, const std::set<std::string>& opened,
                                                 const PlatformPaths& platform) {
    std::vector<std::string> sockets;
    // With the keychain allowed, no socket is closed.
    if (keychain) return sockets;
    for (const std::string& socket : platform.credentialSockets(PlatformPaths::runtimeFolder())) {
        if (!isOpened(socket, opened)) sockets.push_back(socket);
    }
    return sockets;
}

std::vector<std::string> allowedPaths(const std::vector<std::string>& readWrite,
                                      const std::vector<std::string>& appDataPaths,
                                      const std::vector<std::string>& argumentPaths) {
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    // Concatenated in the order read-write, app data, arguments; a path keeps only its first
    // place, compared as text.
    for (const std::vector<std::string>* list : {&readWrite, &appDataPaths, &argumentPaths}) {
        for (const std::string& path : *list) {
            if (seen.insert(path).second) paths.push_back(path);
        }
    }
    return paths;
}

std::vector<std::string> dangerousOverrides(const std::string& home, const std::set<std::string>& readWrite) {
    std::vector<std::string> paths;
    for (const std::string& name : BuiltinPaths::shellStartupFiles) {
        const std::string file = FileKit::join({home, name});
        // Only exact matches on the joined start-up files are reported; a read-write rule on a
        // folder that contains them is not.
        if (readWrite.count(file) != 0) paths.push_back(file);
    }
    return paths;
}

std::vector<std::string> ineffectiveOverrides(const std::vector<std::string>& readWrite,
                                              const std::set<std::string>& readOnly,
                                              const std::vector<std::string>& systemDenied) {
    std::vector<std::string> paths;
    // The early return adds a path once, even when it lies below several denied paths.
    auto check = [&](const std::string& path) {
        for (const std::string& denied : systemDenied) {
            if (atOrBelow(path, denied)) {
                paths.push_back(path);
                return;
            }
        }
    };
    // Read-write paths are reported before read-only ones.
    for (const std::string& path : readWrite) check(path);
    for (const std::string& path : readOnly) check(path);
    return paths;
}

std::vector<std::string> unwritableOverrides(const std::string& home, const std::vector<std::string>& readWrite,
                                             const std::vector<std::string>& pathBinDirs) {
    const std::vector<std::string> floor = writeFloorPaths(home);
    const std::vector<std::string> logFolders = logFolderPaths(home, pathBinDirs);
    std::vector<std::string> paths;
    for (const std::string& path : readWrite) {
        // Any path whose last component is ".qvignore" counts, at any depth.
        const bool ruleFile = lastComponent(path) == ".qvignore";
        const bool inFloor =
            std::any_of(floor.begin(), floor.end(), [&path](const std::string& f) { return atOrBelow(path, f); });
        // Exact match only. Example: with "/h/bin" on the login PATH, a rule for "/h/bin" is
        // reported, but "/h/bin/tool" is not.
        const bool logFolder = std::find(logFolders.begin(), logFolders.end(), path) != logFolders.end();
        if (ruleFile || inFloor || logFolder) paths.push_back(path);
    }
    return paths;
}

}  // namespace qv::PolicyBuilder
