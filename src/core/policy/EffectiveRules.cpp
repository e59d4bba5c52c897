/*
 * Renders a Policy as a commented text in rule-file syntax showing what a launcher may touch.
 * effectiveRules writes a fixed header, warnings and system paths, then groups allowedPaths,
 * essentialPaths and readOnlyDirs by membership in the input sets and passes each group to
 * ruleSection or patternSection. Paths below the home folder are shown as "~/...", with line
 * breaks escaped so that a name cannot add lines. Each section is a vector of lines that starts
 * with a blank line and a "# header (count)" line when non-empty; all sections are joined with
 * "\n" at the end.
 */
#include "core/policy/EffectiveRules.h"

#include <set>
#include <unordered_set>

#include "core/files/FileKit.h"
#include "core/policy/BuiltinPaths.h"
#include "core/policy/PolicyProfile.h"

namespace qv {

namespace {

using PathSet = std::unordered_set<std::string>;

PathSet asSet(const std::vector<std::string>& paths) { return PathSet(paths.begin(), paths.end()); }

// Strictly below: the home folder itself is not below itself, so homeRelative shows it as a full
// path. Example: with home "/Users/a", "/Users/a/x" gives "~/x".
bool below(const std::string& path, const std::string& home) {
    return path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/';
}

// "~/rest" for a path inside the home folder, the path itself otherwise. Line breaks are escaped so that a
// folder name cannot add lines to the text.
std::string homeRelative(const std::string& path, const std::string& home) {
    if (below(path, home)) return "~/" + escapeLineBreaks(path.substr(home.size() + 1));
    return escapeLineBreaks(path);
}

// Keeps the first occurrence of each path, in order.
std::vector<std::string> unique(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& path : paths) {
        if (seen.insert(path).second) out.push_back(path);
    }
    return out;
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

std::vector<std::string> overrideWarnings(const Policy& policy) {
    std::vector<std::string> lines;
    // Nothing is written when all three lists are empty; otherwise a blank separator line, then
    // one warning per path: dangerous, then ineffective, then unwritable.
    if (policy.dangerousOverrides.empty() && policy.ineffectiveOverrides.empty() &&
        policy.unwritableOverrides.empty()) {
        return lines;
    }
    lines.emplace_back();
    for (const std::string& path : policy.dangerousOverrides) {
        lines.push_back("# WARNING: a rule re-exposes a protected path: " + escapeLineBreaks(path));
    }
    for (const std::string& path : policy.ineffectiveOverrides) {
        lines.push_back("# WARNING: rule has no effect, /Volumes and other users' folders stay closed: " +
                        escapeLineBreaks(path));
    }
    for (const std::string& path : policy.unwritableOverrides) {
        lines.push_back("# WARNING: rule cannot open this for writing, QV keeps it write-protected: " +
                        escapeLineBreaks(path));
    }
    return lines;
}

std::vector<std::string> systemSection(const Policy& policy, const PlatformPaths& platform) {
    std::vector<std::string> lines;
    append(lines, ruleSection("Outside your home folder: the operating system and installed software",
                              platform.systemRoots, AccessRule::readOnly, policy.home));
    append(lines, ruleSection("Outside your home folder: scratch space, devices and caches",
                              platform.scratchFoldersWith(PlatformPaths::runtimeFolder()), AccessRule::readWrite,
                              policy.home));
    // This section is written only when the platform names a system keychain path; these lines are
    // not escaped.
    if (!platform.systemKeychain.empty()) {
        lines.emplace_back();
        lines.push_back("# The system keychain - reachable through securityd, never as a file (" +
                        std::to_string(platform.systemKeychain.size()) + ")");
        for (const std::string& path : platform.systemKeychain) {
            lines.push_back(path + "  # at the root of the disk, not the one in your home folder");
        }
    }
    lines.emplace_back();
    // The policy flags follow as comment lines only, not as rules.
    lines.emplace_back(policy.openWithOtherApps
                           ? "# Files and links may be handed to other apps, which then run outside this sandbox."
                           : "# Files and links cannot be handed to other apps.");
    switch (policy.network) {
        case NetworkAccess::full:
            lines.emplace_back("# Network: Full access. The session reaches the internet like any other program.");
            break;
        case NetworkAccess::local:
            lines.emplace_back("# Network: This Mac only. Reaches 127.0.0.1 and nothing beyond this Mac.");
            break;
        case NetworkAccess::off:
            lines.emplace_back("# Network: No network. No connections and no name lookups; local sockets still work.");
            break;
    }
    return lines;
}

std::vector<std::string> patternSection(const std::string& header, const std::vector<PatternRule>& patterns,
                                        const std::string& prefix, const std::string& suffix, const std::string& home) {
    std::vector<std::string> lines;
    if (patterns.empty()) return lines;
    lines.emplace_back();
    lines.push_back("# " + header + " (" + std::to_string(patterns.size()) + ")");
    for (const PatternRule& pattern : patterns) {
        lines.push_back(prefix + homeRelative(FileKit::join({pattern.base, pattern.glob}), home) + suffix);
    }
    return lines;
}

std::vector<std::string> denyRulesSection(const Policy& policy) {
    std::vector<std::string> lines;
    if (policy.hiddenPatterns.empty()) return lines;
    // Every base listed in essentialPaths, the ~/Library folders included, is counted as a "tool
    // folder" instead of being named.
    const PathSet toolFolders = asSet(policy.essentialPaths);
    struct Summary {
        std::string glob;
        std::vector<std::string> places;
        int toolFolderCount = 0;
    };
    std::vector<Summary> globs;
    for (const PatternRule& pattern : policy.hiddenPatterns) {
        // Globs are grouped in first-seen order by linear search. The pointer is used only within
        // this iteration, before globs can grow again.
        Summary* summary = nullptr;
        for (Summary& known : globs) {
            if (known.glob == pattern.glob) summary = &known;
        }
        if (summary == nullptr) {
            globs.push_back(Summary{pattern.glob, {}, 0});
            summary = &globs.back();
        }
        if (toolFolders.count(pattern.base) != 0) {
            ++summary->toolFolderCount;
            continue;
        }
        // The home folder is shown as "~"; other bases are listed once each per glob.
        const std::string place = pattern.base == policy.home ? "~" : homeRelative(pattern.base, policy.home);
        bool known = false;
        for (const std::string& existing : summary->places) known = known || existing == place;
        if (!known) summary->places.push_back(place);
    }
    lines.emplace_back();
    lines.push_back("# Deny rules, which also cover files created later (" + std::to_string(globs.size()) + ")");
    for (const Summary& summary : globs) {
        std::vector<std::string> places = summary.places;
        // Example: "*.pem" denied at the home folder and in two tool folders gives "*.pem  # below
        // ~, 2 tool folders".
        if (summary.toolFolderCount == 1) places.emplace_back("1 tool folder");
        if (summary.toolFolderCount > 1) places.push_back(std::to_string(summary.toolFolderCount) + " tool folders");
        std::string joined;
        for (std::size_t i = 0; i < places.size(); ++i) joined += (i == 0 ? "" : ", ") + places[i];
        lines.push_back(escapeLineBreaks(summary.glob) + "  # below " + joined);
    }
    return lines;
}

std::vector<std::string> exceptionsSection(const Policy& policy) {
    std::vector<std::string> lines;
    if (policy.exposedPaths.empty()) return lines;
    lines.emplace_back();
    lines.push_back("# Exceptions carved back out of a blocked folder (" + std::to_string(policy.exposedPaths.size()) +
                    ")");
    for (const std::string& path : policy.exposedPaths) {
        // Paths below home lose the home prefix with no "~/", so "/h/a/b" shows as "!a/b", the
        // form a "!" line in ~/.qvignore takes; other paths stay full.
        const std::string shown = below(path, policy.home) ? path.substr(policy.home.size() + 1) : path;
        lines.push_back("!" + escapeLineBreaks(shown));
    }
    return lines;
}

std::vector<std::string> writeFloorSection(const Policy& policy) {
    std::vector<std::string> entries;
    // Every entry is a comment line, so the floor is shown but cannot be read back as a rule.
    for (const std::string& path : writeFloorPaths(policy.home))
        entries.push_back("# " + homeRelative(path, policy.home));
    entries.emplace_back("# every file named .qvignore in your home folder");
    entries.emplace_back("# ~/Library/Logs/qv/*  # the session logs and observations - deeper folders stay writable");
    for (const std::string& path : policy.pathBinDirs) {
        entries.push_back("# " + homeRelative(path, policy.home) +
                          "/*  # on the login PATH - the folder and its direct entries");
    }
    std::vector<std::string> lines;
    lines.emplace_back();
    // The count covers all entries: the four floor paths, the two fixed lines and one line per
    // login-PATH folder; with two such folders it reads 8.
    lines.push_back("# Never writable from inside, whatever any rule says (" + std::to_string(entries.size()) +
                    "): what the");
    lines.emplace_back("# next launch reads its rules from, what it starts, and the folders the login");
    lines.emplace_back("# PATH names - a file written there would run outside the sandbox later.");
    append(lines, entries);
    return lines;
}

}  // namespace

std::vector<std::string> ruleSection(const std::string& comment, const std::vector<std::string>& paths, AccessRule rule,
                                     const std::string& home) {
    std::vector<std::string> lines;
    // Duplicates are removed before counting, so the header number matches the listed lines; an
    // empty list writes nothing.
    const std::vector<std::string> listed = unique(paths);
    if (listed.empty()) return lines;
    lines.emplace_back();
    lines.push_back("# " + comment + " (" + std::to_string(listed.size()) + ")");
    for (const std::string& path : listed) {
        switch (rule) {
            case AccessRule::readWrite:
                lines.push_back("RW: " + homeRelative(path, home));
                break;
            case AccessRule::readOnly:
                lines.push_back("RO: " + homeRelative(path, home));
                break;
            case AccessRule::denied:
                // The home prefix is removed but its "/" is kept. "/h/x" shows as "/x", which a
                // rule file anchors at its folder, as folderRelativePattern does.
                lines.push_back(escapeLineBreaks(below(path, home) ? path.substr(home.size()) : path));
                break;
        }
    }
    return lines;
}

std::string effectiveRules(const Policy& policy, const EffectiveRulesInputs& inputs, const PlatformPaths& platform) {
    const std::string& home = policy.home;
    const PathSet workDirs = asSet(policy.workDirs);
    const PathSet appData = asSet(inputs.appDataPaths);
    const PathSet arguments = asSet(inputs.argumentPaths);
    const PathSet appBundle = asSet(inputs.appBundle);
    const PathSet ruleFiles = asSet(inputs.ruleFiles);

    std::vector<std::string> lines = {
        "# What this launcher may touch, written as rules.",
        "#",
        "# Generated - this is what QV worked out, not a file. To change something,",
        "# put the line in ~/.qvignore or in this launcher's own rules; both are",
        "# applied after everything below and the last line wins.",
        "#",
        "# Open the real files from the \"Rule files\" menu.",
    };
    append(lines, overrideWarnings(policy));
    append(lines, systemSection(policy, platform));
    append(lines, ruleSection("Parts of ~/Library every process reads - writable only where a line below says so",
                              policy.essentialReadOnlyPaths, AccessRule::readOnly, home));

    std::vector<std::string> projects, opened, data, handed;
    // A work dir goes only to projects. App data that is not a work dir goes to data, and an
    // argument that is neither goes to handed. A path in none of the sets and not in the bundle
    // counts as opened. A bundle-only path is listed in no group.
    for (const std::string& path : policy.allowedPaths) {
        const bool isWorkDir = workDirs.count(path) != 0;
        const bool isData = appData.count(path) != 0;
        const bool isArgument = arguments.count(path) != 0;
        if (isWorkDir) projects.push_back(path);
        if (!isWorkDir && !isData && !isArgument && appBundle.count(path) == 0) opened.push_back(path);
        if (isData && !isWorkDir) data.push_back(path);
        if (isArgument && !isWorkDir && !isData) handed.push_back(path);
    }
    append(lines, ruleSection("Project folders - the launcher's own list", projects, AccessRule::readWrite, home));
    append(lines, ruleSection("Opened by an RW: rule", opened, AccessRule::readWrite, home));
    append(lines, ruleSection("The app's own data - from its bundle id, its name and its code signature", data,
                              AccessRule::readWrite, home));
    append(lines, ruleSection("Handed to the app on its command line, so it can use what it was given", handed,
                              AccessRule::readWrite, home));
    append(lines, patternSection("Opened by an RW: rule written as a pattern - also covers names created later",
                                 policy.allowedPatterns, "RW: ", "", home));

    // The same three names as the written Library folders in BuiltinPaths; anything else in
    // essentialPaths, the two Library tool data folders included, is shown as a tool folder.
    const PathSet startFolders = {FileKit::join({home, "Library", "Caches"}), FileKit::join({home, "Library", "Logs"}),
                                  FileKit::join({home, "Library", "Saved Application State"})};
    std::vector<std::string> startNeeds, toolFolders;
    for (const std::string& path : policy.essentialPaths) {
        (startFolders.count(path) != 0 ? startNeeds : toolFolders).push_back(path);
    }
    append(lines, ruleSection("Parts of ~/Library every process needs to start at all", startNeeds,
                              AccessRule::readWrite, home));
    append(lines, ruleSection("Tool folders, because this app runs a shell or builds code", toolFolders,
                              AccessRule::readWrite, home));
    append(lines, patternSection("Tool files whose name is not fixed", policy.essentialPatterns,
                                 "RW: ", "  # the name varies, kept as a pattern", home));
    append(lines, ruleSection("The login keychain, because this app signs in and has to stay signed in",
                              policy.keychainPaths, AccessRule::readWrite, home));

    std::vector<std::string> ownBundle, rules, readOnly;
    // Each read-only folder lands in one group: the bundle, then rule files, then the rest.
    // readOnlyFiles are added to the plain read-only group.
    for (const std::string& path : policy.readOnlyDirs) {
        if (appBundle.count(path) != 0) {
            ownBundle.push_back(path);
        } else if (ruleFiles.count(path) != 0) {
            rules.push_back(path);
        } else {
            readOnly.push_back(path);
        }
    }
    append(readOnly, policy.readOnlyFiles);
    append(lines, ruleSection("QV itself - readable so a session behaves the same wherever QV is installed", ownBundle,
                              AccessRule::readOnly, home));
    append(lines, ruleSection("The rule files themselves - readable, never writable from inside", rules,
                              AccessRule::readOnly, home));
    append(lines, ruleSection("Read-only", readOnly, AccessRule::readOnly, home));
    append(lines, patternSection("Read-only by a rule written as a pattern - also covers names created later",
                                 policy.readOnlyPatterns, "RO: ", "", home));

    // Hidden and system-denied paths share one section; ruleSection removes paths that occur in
    // both.
    std::vector<std::string> blocked = policy.hiddenPaths;
    append(blocked, policy.systemDeniedPaths);
    append(lines, ruleSection("Blocked - built-in protection and deny rules", blocked, AccessRule::denied, home));
    append(lines, denyRulesSection(policy));
    append(lines, exceptionsSection(policy));
    append(lines, writeFloorSection(policy));

    std::string text;
    // Lines are joined with "\n" and end with a final newline; the first line is the header, with
    // no blank line before it.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) text += "\n";
        text += lines[i];
    }
    text += "\n";
    return text;
}

}  // namespace qv
