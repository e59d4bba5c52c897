/*
 * Compiles one launch's inputs into a Policy. build parses the rule lines once and treats every RW
 * and RO path as the opened set. The scan of the rule folders then collects deny matches,
 * exceptions and read-only paths, and each Policy field is filled from the helper groups of the
 * other PolicyBuilder sources. Read-only paths from several sources gather in one std::set, so
 * readOnlyDirs comes out sorted with each path once. ruleFiles repeats the parse and the
 * rule-folder search to list the applied rule files without building anything.
 */
#include "core/policy/PolicyBuilder.h"

#include <algorithm>

#include "core/files/FileKit.h"
#include "core/policy/BuiltinPaths.h"
#include "core/policy/DenyRules.h"
#include "core/policy/PathResolution.h"
#include "core/policy/PolicyScan.h"
#include "core/policy/RuleLines.h"

namespace qv::PolicyBuilder {

namespace {

// True when path equals folder or continues it after a "/": with folder "/Users/a", "/Users/a/x"
// qualifies and "/Users/ab" does not.
bool atOrBelow(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// Argument paths come from a command line that an earlier session may have prepared: a path outside the home
// folder (the catalogue resolved a link that leads out of it) or one reached through a link below the home
// folder is left out of the policy. The app still receives the argument.
std::vector<std::string> argumentPathsInsideHome(const std::vector<std::string>& argumentPaths,
                                                 const std::string& home) {
    // A second form of the home folder, as resolvedPath gives it; an argument written against
    // either form is tested against that same form below.
    const std::string realHome = resolvedPath(home);
    std::vector<std::string> kept;
    for (const std::string& path : argumentPaths) {
        // Each form needs both the text test and staysInside for the same root; kept paths keep
        // the argument order and are not de-duplicated here.
        const bool inside = (atOrBelow(path, home) && staysInside(path, home)) ||
                            (atOrBelow(path, realHome) && staysInside(path, realHome));
        if (inside) kept.push_back(path);
    }
    return kept;
}

}  // namespace

// Uses the running platform's paths; the overload below takes them as a parameter.
Policy build(const BuildInputs& inputs) { return build(inputs, PlatformPaths::current()); }

Policy build(const BuildInputs& inputs, const PlatformPaths& platform) {
    const std::string& home = inputs.home;
    const ParsedRuleLines parsed = parseRuleLines(home, inputs.workDirs, inputs.rules);
    const std::vector<std::string>& rw = parsed.readWrite;

    // Every path an RW or RO line names; the scan, readOnlyFiles, the bin-folder checks and the
    // credential sockets all test against this set.
    std::set<std::string> opened(rw.begin(), rw.end());
    opened.insert(parsed.readOnly.begin(), parsed.readOnly.end());
    std::set<std::string> readOnly(parsed.readOnly.begin(), parsed.readOnly.end());

    const std::vector<std::string> folders = ruleFolders(rw, parsed.readOnly, home);
    std::vector<std::string> exposed = exposedPaths(home, inputs.workDirs, inputs.rules, folders);

    const std::vector<std::string> argumentPaths = argumentPathsInsideHome(inputs.argumentPaths, home);
    const std::vector<std::string> keychain = keychainPaths(home, inputs.keychain);
    // App data, kept argument paths and the keychain folder go to the scan together, but only app
    // data and arguments become allowedPaths; the keychain folder becomes keychainPaths.
    std::vector<std::string> extraPaths = inputs.appDataPaths;
    extraPaths.insert(extraPaths.end(), argumentPaths.begin(), argumentPaths.end());
    extraPaths.insert(extraPaths.end(), keychain.begin(), keychain.end());

    ScanResult scanned =
        scan(home, inputs.workDirs, opened, inputs.rules, folders, inputs.toolchain, extraPaths, platform);
    // Scan results join the rule-derived ones: read-only paths are united in the set, and
    // exceptions are appended after those from the "!" lines.
    readOnly.insert(scanned.readOnly.begin(), scanned.readOnly.end());
    exposed.insert(exposed.end(), scanned.exposed.begin(), scanned.exposed.end());

    Policy policy;
    policy.readOnlyFiles = readOnlyFiles(home, opened, inputs.toolchain, platform);
    readOnly.insert(inputs.ownBundle.begin(), inputs.ownBundle.end());

    // With toolchain access, ~/.local/bin and every login-PATH folder inside home turn read-only
    // unless opened. With opened {"/h/tools"}, "/h/tools/bin" stays out of readOnly while "/h/bin"
    // goes in.
    if (inputs.toolchain) {
        policy.pathBinDirs = pathBinDirs(home);
        const std::string localBin = FileKit::join({home, ".local/bin"});
        if (!isOpened(localBin, opened)) readOnly.insert(localBin);
        for (const std::string& folder : policy.pathBinDirs) {
            const bool ruleOpensIt = std::any_of(opened.begin(), opened.end(),
                                                 [&folder](const std::string& m) { return atOrBelow(folder, m); });
            if (!ruleOpensIt) readOnly.insert(folder);
        }
    }
    for (const std::string& folder : startupFileFolders(home, opened, platform)) readOnly.insert(folder);
    protectStoreFolders(home, opened, readOnly);

    policy.home = home;
    policy.workDirs = inputs.workDirs;
    // Set before ineffectiveOverrides, which compares the rule paths against it.
    policy.systemDeniedPaths = systemDeniedPaths(home, platform);
    policy.essentialReadOnlyPaths = essentialReadOnlyPaths(home);
    policy.allowedPaths = allowedPaths(rw, inputs.appDataPaths, argumentPaths);
    policy.allowedPatterns = parsed.readWritePatterns;
    policy.essentialPaths = essentialPaths(home, inputs.toolchain);
    policy.essentialPatterns = essentialPatterns(home, inputs.toolchain);
    policy.keychainPaths = keychain;
    policy.readOnlyDirs.assign(readOnly.begin(), readOnly.end());
    policy.readOnlyPatterns = parsed.readOnlyPatterns;
    policy.hiddenPaths = std::move(scanned.hidden);
    // Credential sockets closed for this launch go after the scan's hidden paths; the list is not
    // de-duplicated.
    for (const std::string& socket : closedCredentialSockets(inputs.keychain, opened, platform)) {
        policy.hiddenPaths.push_back(socket);
    }
    policy.hiddenPatterns = std::move(scanned.patterns);
    policy.reopenedOverrides = std::move(scanned.reopenedOverrides);
    policy.ruleFiles = std::move(scanned.ruleFiles);
    policy.exposedPaths = std::move(exposed);
    policy.dangerousOverrides = dangerousOverrides(home, std::set<std::string>(rw.begin(), rw.end()));
    policy.ineffectiveOverrides = ineffectiveOverrides(
        rw, std::set<std::string>(parsed.readOnly.begin(), parsed.readOnly.end()), policy.systemDeniedPaths);
    // pathBinDirs was filled above only with toolchain access, so without it this check gets an
    // empty list.
    policy.unwritableOverrides = unwritableOverrides(home, rw, policy.pathBinDirs);
    policy.toolchain = inputs.toolchain;
    policy.openWithOtherApps = inputs.openWithOtherApps;
    policy.network = inputs.network;
    return policy;
}

// Lists "~/.qvignore" first when it exists. Then, per rule folder, it adds the rule files above
// it, each once by linear search, and whatever collectRuleFiles finds inside. One
// ListingCacheScope lives for each folder's collection.
std::vector<std::string> ruleFiles(const std::string& home, const std::vector<std::string>& workDirs,
                                   const std::vector<std::string>& rules) {
    std::vector<std::string> files;
    const std::string globalFile = FileKit::join({home, ".qvignore"});
    if (pathExists(globalFile)) files.push_back(globalFile);
    const ParsedRuleLines parsed = parseRuleLines(home, workDirs, rules);
    for (const std::string& folder : ruleFolders(parsed.readWrite, parsed.readOnly, home)) {
        for (const std::string& file : ancestorRuleFiles(folder, home)) {
            if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
        }
        const FileKit::ListingCacheScope cache;
        collectRuleFiles(folder, files);
    }
    return files;
}

}  // namespace qv::PolicyBuilder
