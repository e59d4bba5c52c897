/*
 * Renders a compiled Policy as sandbox profile text. sbpl appends a header, the base rules, then
 * one block per policy list. In this profile language a later matching rule outranks an earlier
 * one for the same operation, so the append order is the precedence, with the system denials and
 * the write floor last. Every block goes through renderRuleBlock, which drops duplicate lines and
 * yields no text for an empty list. floorReopenBlock and denyRuleBlocks use PolicyLookup and its
 * helpers, so the profile and the path queries treat paths alike.
 */
#include "core/policy/PolicyProfile.h"

#include <sys/stat.h>

#include <set>
#include <unordered_set>

#include "core/policy/BuiltinPaths.h"
#include "core/policy/GlobPattern.h"
#include "core/policy/PolicyLookup.h"

namespace qv {

namespace {

// Emitted verbatim right after the header's "(deny default)", whatever the policy.
constexpr const char* kBaseText =
    "\n"
    "; Base rules - a process cannot start without these\n"
    "(allow process* signal sysctl-read sysctl-write)\n"
    "(allow mach-lookup mach-register mach-task-name mach-priv-host-port)\n"
    "(allow ipc-posix-shm system-socket system-fsctl system-mac-syscall)\n"
    "; zsh renices its own background jobs when BG_NICE is set, which every\n"
    "; oh-my-zsh startup does; without this the shell prints \"nice(5) failed\"\n"
    "; for each one. `(target self)` is what the denial names, and lowering\n"
    "; your own priority reaches nothing outside the process.\n"
    "(allow system-sched (target self))\n"
    "(allow pseudo-tty)\n"
    "; dyld maps the binary and its libraries; without this nothing starts at all\n"
    "(allow file-map-executable file-issue-extension)\n"
    "; JIT, which every JavaScript runtime needs, and the process introspection\n"
    "; a shell does on its own children\n"
    "(allow dynamic-code-generation process-info* syscall-unix)\n"
    "; CFPreferences and notifications\n"
    "(allow user-preference-read distributed-notification-post)\n"
    "; Only these three at profile level. `iokit-open-user-client` and\n"
    "; `iokit-external-method` are rejected with \"not applicable in this\n"
    "; context\" - they exist, but not as a top-level operation here.\n"
    "(allow iokit-open iokit-get-properties iokit-set-properties)\n";

// baseRules appends exactly one of these three after the base text, chosen by the network setting;
// both restricted forms keep outbound and bind on filesystem paths.
constexpr const char* kNetworkFull = "(allow network*)\n";

constexpr const char* kNetworkLocal =
    "; Loopback only - a dev server, a local database, an MCP server\n"
    "(deny network*)\n"
    "(allow network-outbound network-bind (subpath \"/\"))\n"
    "(allow network-outbound (remote ip \"localhost:*\"))\n"
    "(allow network-bind network-inbound (local ip \"localhost:*\"))\n";

constexpr const char* kNetworkOff =
    "; No IP at all. Unix sockets stay - the ssh agent, tmux, a database socket\n"
    "(deny network*)\n"
    "(allow network-outbound network-bind (subpath \"/\"))\n"
    "; Name lookups go through this socket, and a name is a way out by itself\n"
    "(deny network-outbound (literal \"/private/var/run/mDNSResponder\"))\n";

// Appended to the escaped home folder in writeFloorRegexes, it matches a ".qvignore" directly in
// home or at any depth below, such as "/h/.qvignore" and "/h/p/q/.qvignore".
constexpr const char* kRuleFilePattern = "/(.*/)?\\.qvignore$";

// file* names every file operation, file-write* only the writing ones, and file-read-metadata the
// stat-like reads.
const std::string kAll = "file*";
const std::string kWrite = "file-write*";
const std::string kMetadata = "file-read-metadata";

std::string allow(const std::string& operation, const std::string& comment, const std::vector<std::string>& lines) {
    return renderRuleBlock(false, operation, comment, lines);
}

std::string deny(const std::string& operation, const std::string& comment, const std::vector<std::string>& lines) {
    return renderRuleBlock(true, operation, comment, lines);
}

std::vector<std::string> subpathLines(const std::vector<std::string>& paths) {
    std::vector<std::string> lines;
    lines.reserve(paths.size());
    for (const std::string& path : paths) lines.push_back(subpathLine(path));
    return lines;
}

std::vector<std::string> literalLines(const std::vector<std::string>& paths) {
    std::vector<std::string> lines;
    lines.reserve(paths.size());
    for (const std::string& path : paths) lines.push_back(literalLine(path));
    return lines;
}

// Chooses per path at render time: subpath for an existing directory, literal for anything else,
// including a missing path.
std::vector<std::string> linesByKind(const std::vector<std::string>& paths) {
    std::vector<std::string> lines;
    lines.reserve(paths.size());
    for (const std::string& path : paths) lines.push_back(pathLineByKind(path));
    return lines;
}

// Each glob becomes a regex relative to its own base, the same conversion PolicyLookup::addPattern
// uses.
std::vector<std::string> patternLines(const std::vector<PatternRule>& patterns) {
    std::vector<std::string> lines;
    lines.reserve(patterns.size());
    for (const PatternRule& pattern : patterns) lines.push_back(regexLine(globToRegex(pattern.glob, pattern.base)));
    return lines;
}

// Accepts a folder with or without a trailing "/": for "/a", both "/a" and "/a/b" qualify and
// "/ab" does not.
bool startsWithFolder(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Needs at least one character after the "/", so for home "/h" the texts "/h" and "/h/" are not
// below it but "/h/x" is.
bool strictlyBelow(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The path with its last component removed, as the platform's path services do it.
std::string parentOf(const std::string& path) {
    // "/a/b/" gives "/a", "/a" gives "/", and a text without "/" gives "".
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return trimmed.substr(0, slash);
}

// Closes all of home, metadata included; every later allow under home reopens part of it.
std::string personalDenyBlock(const Policy& policy) {
    return deny(kAll, "Everything personal is off by default and reopened below", {subpathLine(policy.home)});
}

// Every path and pattern base of the layers that open something for writing, in layer order.
std::vector<std::string> writableRoots(const Policy& policy) {
    // Only a pattern's base is taken, not its glob, so a pattern counts as rooted at its base
    // folder.
    std::vector<std::string> roots;
    auto addPaths = [&roots](const std::vector<std::string>& paths) {
        roots.insert(roots.end(), paths.begin(), paths.end());
    };
    auto addBases = [&roots](const std::vector<PatternRule>& patterns) {
        for (const PatternRule& pattern : patterns) roots.push_back(pattern.base);
    };
    addPaths(policy.allowedPaths);
    addBases(policy.allowedPatterns);
    addPaths(policy.essentialPaths);
    addBases(policy.essentialPatterns);
    addPaths(policy.keychainPaths);
    addPaths(policy.reopenedOverrides);
    addPaths(policy.exposedPaths);
    return roots;
}

// A floor is an essential read-only path or a system root, and both were denied file-write*
// earlier. A later file* allow does not lift that, so a writable root at or below a floor needs a
// file-write* allow of its own.
std::string floorReopenBlock(const Policy& policy, const PlatformPaths& platform) {
    std::vector<std::string> floors = policy.essentialReadOnlyPaths;
    floors.insert(floors.end(), platform.systemRoots.begin(), platform.systemRoots.end());
    std::vector<std::string> candidates;
    for (const std::string& root : writableRoots(policy)) {
        for (const std::string& floor : floors) {
            // With floor "/h/L", root "/h/L/x" is a candidate and "/h/Lx" is not; each root is
            // taken once even if several floors hold it.
            if (startsWithFolder(root, floor)) {
                candidates.push_back(root);
                break;
            }
        }
    }
    if (candidates.empty()) return "";
    // The lookup is built only when some candidate exists, since building it compiles every
    // pattern.
    const PolicyLookup lookup(policy, platform);
    std::vector<std::string> kept;
    for (const std::string& candidate : candidates) {
        const auto match = lookup.lookup(candidate);
        // Only a candidate the path queries still judge read-write is reopened for writing; one
        // that a later read-only or hidden entry covers is left out.
        if (match && match->rule == AccessRule::readWrite) kept.push_back(candidate);
    }
    return allow(kWrite, "Writable again inside a read-only floor - an operation outranks position",
                 subpathLines(kept));
}

// Mirrors PolicyLookup::addDenyPatterns step for step. It denies every pattern, allows again what
// the scan never entered below each root other than home, then denies again the patterns that
// touch such a folder so the restore does not open them. Without deny patterns there is no text at
// all.
std::string denyRuleBlocks(const Policy& policy) {
    if (policy.hiddenPatterns.empty()) return "";
    std::string text = deny(kAll, "Deny rules, kept as rules so they also cover what the session creates",
                            patternLines(policy.hiddenPatterns));
    std::vector<std::string> restore;
    for (const std::string& root : denyPatternRoots(policy.hiddenPatterns)) {
        if (root == policy.home) continue;
        for (const std::string& expression : skippedFolderRegexes(root)) restore.push_back(regexLine(expression));
    }
    text += allow(kAll, "Restores what the scan never entered: dot directories and excluded folders", restore);
    std::vector<PatternRule> touching;
    for (const PatternRule& pattern : policy.hiddenPatterns) {
        if (patternTouchesSkippedFolder(pattern)) touching.push_back(pattern);
    }
    text += deny(kAll, "Deny rules that were about one of those folders - .git and friends", patternLines(touching));
    return text;
}

// The personal deny took metadata away below home. So each folder strictly between home and a
// reopened root, plus home itself, gets file-read-metadata back as a literal, covering that folder
// and not its contents. Roots outside home are skipped.
std::string ancestorMetadataBlock(const Policy& policy) {
    const std::string& home = policy.home;
    std::set<std::string> folders = {home};
    std::vector<std::string> roots;
    auto addPaths = [&roots](const std::vector<std::string>& paths) {
        roots.insert(roots.end(), paths.begin(), paths.end());
    };
    auto addBases = [&roots](const std::vector<PatternRule>& patterns) {
        for (const PatternRule& pattern : patterns) roots.push_back(pattern.base);
    };
    addPaths(policy.essentialReadOnlyPaths);
    addPaths(policy.allowedPaths);
    addBases(policy.allowedPatterns);
    addPaths(policy.essentialPaths);
    addBases(policy.essentialPatterns);
    addPaths(policy.keychainPaths);
    addPaths(policy.readOnlyDirs);
    addBases(policy.readOnlyPatterns);
    addPaths(policy.reopenedOverrides);
    addPaths(policy.exposedPaths);
    addPaths(policy.readOnlyFiles);
    for (const std::string& root : roots) {
        if (!strictlyBelow(root, home)) continue;
        // Starts at the root's parent, since the root is opened by its own block. For home "/h"
        // and root "/h/a/b/c" this adds "/h/a/b" and "/h/a", then stops at "/h".
        std::string folder = parentOf(root);
        while (strictlyBelow(folder, home)) {
            folders.insert(folder);
            const std::string next = parentOf(folder);
            // Stops the walk if a parent ever equals its input.
            if (next == folder) break;
            folder = next;
        }
    }
    return allow(kMetadata, "Directories on the way to something reopened must stay stat-able",
                 literalLines(std::vector<std::string>(folders.begin(), folders.end())));
}

// Subpaths from writeFloorPaths, then the rule-file and log-folder regexes; sbpl appends this
// block last.
std::string writeFloorBlock(const Policy& policy) {
    std::vector<std::string> lines = subpathLines(writeFloorPaths(policy.home));
    for (const std::string& expression : writeFloorRegexes(policy.home, policy.pathBinDirs)) {
        lines.push_back(regexLine(expression));
    }
    return deny(kWrite, "The write floor - never writable from inside, whatever the rules say", lines);
}

// Folders are joined by ", " with line breaks escaped, so a folder name cannot end the comment
// line and start a profile line; no folders gives "(none)".
std::string header(const Policy& policy) {
    std::string text = "; Auto-generated sandbox profile\n; Project folders: ";
    if (policy.workDirs.empty()) {
        text += "(none)";
    } else {
        for (std::size_t i = 0; i < policy.workDirs.size(); ++i) {
            if (i != 0) text += ", ";
            text += escapeLineBreaks(policy.workDirs[i]);
        }
    }
    text += "\n\n(version 1)\n(deny default)\n";
    return text;
}

}  // namespace

// Escapes backslash and the double quote so a path cannot close its string literal, and turns tab,
// carriage return and line feed into escapes; every other byte passes unchanged. Example: a"b
// becomes a\"b.
std::string quoteProfilePath(const std::string& path) {
    std::string out;
    out.reserve(path.size() + 8);
    for (char c : path) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Only line breaks are escaped, so a backslash in a regex keeps its regex meaning.
std::string escapeLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string subpathLine(const std::string& path) { return "  (subpath \"" + quoteProfilePath(path) + "\")"; }

std::string literalLine(const std::string& path) { return "  (literal \"" + quoteProfilePath(path) + "\")"; }

std::string regexLine(const std::string& expression) {
    // The expression is written as it is, except that a line break becomes its regex escape: a folder name
    // must not be able to start a profile line of its own.
    return "  (regex #\"" + escapeLineBreaks(expression) + "\")";
}

// stat follows symbolic links, so a link to a directory gets a subpath line; a failing stat gives
// a literal line.
std::string pathLineByKind(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return subpathLine(path);
    return literalLine(path);
}

// Drops a line whose exact text came earlier and keeps first-seen order; with no lines left, the
// block is empty text, so no empty rule form is ever written. Otherwise it yields a blank line, ";
// comment", then "(allow op" or "(deny op", one line per entry, and ")".
std::string renderRuleBlock(bool denyRule, const std::string& operation, const std::string& comment,
                            const std::vector<std::string>& lines) {
    std::unordered_set<std::string> seen;
    std::string body;
    for (const std::string& line : lines) {
        if (!seen.insert(line).second) continue;
        body += line;
        body += "\n";
    }
    if (body.empty()) return "";
    return "\n; " + comment + "\n(" + (denyRule ? "deny " : "allow ") + operation + "\n" + body + ")\n";
}

// The system list holds "/" as a literal plus each system root as a subpath, so the root folder is
// readable without opening what lies below it outside those roots. Writes to that list are denied
// after the allows, then scratch space is allowed writes again, so the deny cannot take writes
// from scratch folders inside a system root.
std::string baseRules(bool toolchain, bool openWithOtherApps, NetworkAccess network, const PlatformPaths& platform) {
    std::string text = kBaseText;
    switch (network) {
        case NetworkAccess::full:
            text += kNetworkFull;
            break;
        case NetworkAccess::local:
            text += kNetworkLocal;
            break;
        case NetworkAccess::off:
            text += kNetworkOff;
            break;
    }
    if (openWithOtherApps) {
        text += "; Handing a file or a link to another app, which then runs outside this sandbox\n(allow lsopen)\n";
    }
    // Metadata on the whole tree; the personal deny later takes it away below home again.
    text += allow(kMetadata, "Path lookup walks every component, so metadata has to be open", {subpathLine("/")});
    std::vector<std::string> system = {literalLine("/")};
    for (const std::string& root : platform.systemRoots) system.push_back(subpathLine(root));
    const std::vector<std::string> scratch = subpathLines(platform.scratchFoldersWith(PlatformPaths::runtimeFolder()));
    text += allow(kAll, "The operating system and installed software", system);
    text += allow(kAll, "Scratch space, devices and the caches every framework writes to", scratch);
    if (toolchain) text += "\n; Bundled XPC services - launchd starts these on demand\n(allow job-creation)\n";
    text += deny(kAll, "The system keychain - reachable through securityd, never as a file",
                 subpathLines(platform.systemKeychain));
    text += deny(kWrite, "The operating system is read-only", system);
    text += allow(kWrite, "Scratch space and devices stay writable", scratch);
    return text;
}

// The first expression closes every rule file below home. Each log folder F adds "^F(/[^/]+)?$",
// which matches F and its direct children but not "F/a/b".
std::vector<std::string> writeFloorRegexes(const std::string& home, const std::vector<std::string>& pathBinDirs) {
    std::vector<std::string> expressions = {"^" + escapeRegex(home) + kRuleFilePattern};
    for (const std::string& folder : logFolderPaths(home, pathBinDirs)) {
        expressions.push_back("^" + escapeRegex(folder) + "(/[^/]+)?$");
    }
    return expressions;
}

std::string sbpl(const Policy& policy, const PlatformPaths& platform) {
    std::string text = header(policy);
    text += baseRules(policy.toolchain, policy.openWithOtherApps, policy.network, platform);
    // Home is closed after the base rules, so the blocks that follow reopen parts of it.
    text += personalDenyBlock(policy);
    text += allow(kAll, "Parts of ~/Library every process reads - fonts, color, preferences",
                  subpathLines(policy.essentialReadOnlyPaths));
    // Essential read-only paths are opened fully, then denied writes, a folder as a subpath and a
    // file as a literal.
    text += deny(kWrite, "and none should write, unless something below reopens it",
                 linesByKind(policy.essentialReadOnlyPaths));
    text +=
        allow(kAll, "Reopened by RW: rules - project folders first - plus app data", subpathLines(policy.allowedPaths));
    text += allow(kAll, "Reopened by RW: rules written as a pattern - covers names created later",
                  patternLines(policy.allowedPatterns));
    text += allow(kAll, "Reopened: tool directories and the parts of ~/Library any process needs",
                  subpathLines(policy.essentialPaths));
    text += allow(kAll, "Reopened: tool files whose name is not fixed - the zsh completion cache",
                  patternLines(policy.essentialPatterns));
    text += allow(kAll, "The login keychain - only for an app that declared it needs one",
                  subpathLines(policy.keychainPaths));
    // Placed after the blocks that opened the writable roots it checks.
    text += floorReopenBlock(policy, platform);
    // Deny patterns follow the read-write reopens, so they close matching names inside opened
    // folders, including names the session creates later.
    text += denyRuleBlocks(policy);
    text += allow(kAll, "Reopened read-only", subpathLines(policy.readOnlyDirs));
    text += deny(kWrite, "Read-only paths", linesByKind(policy.readOnlyDirs));
    const std::vector<std::string> readOnlyPatterns = patternLines(policy.readOnlyPatterns);
    text += allow(kAll, "Reopened read-only by an RO: rule written as a pattern", readOnlyPatterns);
    text += deny(kWrite, "Read-only patterns", readOnlyPatterns);
    // Hidden paths come after the read-only blocks, so a hidden path inside a read-only folder
    // stays closed; reopened overrides and exceptions follow so they win over it.
    text += deny(kAll, "Protected paths (built-in list and .qvignore)", linesByKind(policy.hiddenPaths));
    text += allow(kAll, "Paths an RW:/RO: rule named that a deny pattern would have closed",
                  subpathLines(policy.reopenedOverrides));
    text += allow(kAll, "Exceptions carved back out of a protected path", linesByKind(policy.exposedPaths));
    const std::vector<std::string> startupFiles = literalLines(policy.readOnlyFiles);
    text += allow(kAll, "Shell init files - readable so tools work", startupFiles);
    // Start-up files are write-denied after every reopen, so a read-write folder holding one still
    // cannot change it.
    text += deny(kWrite, "Shell init files - write-protected against injection", startupFiles);
    text += ancestorMetadataBlock(policy);
    // System denials and the write floor close the profile, so no earlier allow can reopen them.
    text += deny(kAll, "System-level restrictions", subpathLines(policy.systemDeniedPaths));
    text += writeFloorBlock(policy);
    text += "\n";
    return text;
}

}  // namespace qv
