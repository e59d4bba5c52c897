/*
 * Renders a ProfileSpec as sandbox profile text in a fixed block order, so tests can feed
 * Profile::parse and ProfileEvaluator a profile shaped like the writer's. Small helpers make
 * filter lines (subpath, literal, raw regex, or a subpath or literal chosen by stat), wrap a list
 * of them in an allow or deny block with a comment line, and map a list of items to lines. The
 * order of the blocks carries the meaning, since for the same operation a later rule outranks an
 * earlier one.
 */
#include "sandbox/ProfileFixture.h"

#include <sys/stat.h>

#include "core/policy/GlobPattern.h"
#include "core/policy/PolicyProfile.h"

namespace qv::test {
namespace {

// Paths pass through quoteProfilePath so that quotes, backslashes and control characters in names
// survive parsing.
std::string subpath(const std::string& path) { return "  (subpath \"" + quoteProfilePath(path) + "\")"; }
std::string literal(const std::string& path) { return "  (literal \"" + quoteProfilePath(path) + "\")"; }
// The expression goes in unchanged; the caller must already have escaped it for the #"..." form.
std::string regex(const std::string& expression) { return "  (regex #\"" + expression + "\")"; }

// stat follows symbolic links, and a missing path counts as a file, so a folder that does not
// exist is matched by its exact path only.
std::string byKind(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? subpath(path) : literal(path);
}

std::string block(bool deny, const std::string& operation, const std::string& comment,
                  const std::vector<std::string>& lines) {
    // An empty list emits nothing, so any spec list may stay empty without leaving an empty rule
    // behind.
    if (lines.empty()) return "";
    // Each block starts on a fresh line after its "; " comment, as the writer lays them out.
    std::string text = "\n; " + comment + "\n(" + (deny ? "deny " : "allow ") + operation + "\n";
    for (const std::string& line : lines) text += line + "\n";
    return text + ")\n";
}

template <typename F>
std::vector<std::string> each(const std::vector<std::string>& items, F line) {
    std::vector<std::string> lines;
    for (const std::string& item : items) lines.push_back(line(item));
    return lines;
}

// Non-file rules that every profile carries before the network and file blocks.
const char* kBaseRules = R"(
; Base rules - a process cannot start without these
(allow process* signal sysctl-read sysctl-write)
(allow mach-lookup mach-register mach-task-name mach-priv-host-port)
(allow ipc-posix-shm system-socket system-fsctl system-mac-syscall)
; zsh renices its own background jobs when BG_NICE is set, which every
; oh-my-zsh startup does; without this the shell prints "nice(5) failed"
; for each one. `(target self)` is what the denial names, and lowering
; your own priority reaches nothing outside the process.
(allow system-sched (target self))
(allow pseudo-tty)
; dyld maps the binary and its libraries; without this nothing starts at all
(allow file-map-executable file-issue-extension)
; JIT, which every JavaScript runtime needs, and the process introspection
; a shell does on its own children
(allow dynamic-code-generation process-info* syscall-unix)
; CFPreferences and notifications
(allow user-preference-read distributed-notification-post)
; Only these three at profile level. `iokit-open-user-client` and
; `iokit-external-method` are rejected with "not applicable in this
; context" - they exist, but not as a top-level operation here.
(allow iokit-open iokit-get-properties iokit-set-properties)
)";

// Any text other than full or local falls through to off, the narrowest mode.
std::string networkText(const std::string& mode) {
    if (mode == "full") return "(allow network*)\n";
    if (mode == "local")
        return "; Loopback only - a dev server, a local database, an MCP server\n"
               "(deny network*)\n"
               "(allow network-outbound network-bind (subpath \"/\"))\n"
               "(allow network-outbound (remote ip \"localhost:*\"))\n"
               "(allow network-bind network-inbound (local ip \"localhost:*\"))\n";
    return "; No IP at all. Unix sockets stay - the ssh agent, tmux, a database socket\n"
           "(deny network*)\n"
           "(allow network-outbound network-bind (subpath \"/\"))\n"
           "; Name lookups go through this socket, and a name is a way out by itself\n"
           "(deny network-outbound (literal \"/private/var/run/mDNSResponder\"))\n";
}

}  // namespace

std::string sandboxProfile(const ProfileSpec& spec) {
    std::string text = "; Auto-generated sandbox profile\n; Project folders: ";
    if (spec.projects.empty()) text += "(none)";
    for (std::size_t i = 0; i < spec.projects.size(); ++i) {
        // Line breaks in names are escaped, so that a name cannot start a line of its own.
        std::string name;
        // For example a project "/a\nb" is shown as "/a\\nb" in the header comment.
        for (char c : spec.projects[i]) name += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
        text += (i ? ", " : "") + name;
    }
    // (deny default) comes first, so anything not reopened by a later block stays refused.
    text += "\n\n(version 1)\n(deny default)\n";
    text += kBaseRules;
    text += networkText(spec.network);
    text += block(false, "file-read-metadata", "Path lookup walks every component, so metadata has to be open",
                  {subpath("/")});
    // literal("/") opens the root folder itself but nothing below it; only the listed system roots
    // open whole subtrees.
    std::vector<std::string> roots = {literal("/")};
    for (const auto& root : spec.systemRoots) roots.push_back(subpath(root));
    text += block(false, "file*", "The operating system and installed software", roots);
    text += block(false, "file*", "Scratch space, devices and the caches every framework writes to",
                  each(spec.scratch, subpath));
    // The same roots list is then denied writing, after which scratch space is reopened for
    // writing.
    text += block(true, "file-write*", "The operating system is read-only", roots);
    text += block(false, "file-write*", "Scratch space and devices stay writable", each(spec.scratch, subpath));
    // The personal deny of home comes after the system and scratch blocks, and the project
    // reopening after it, so projects below home are reachable again.
    text += block(true, "file*", "Everything personal is off by default and reopened below", {subpath(spec.home)});
    text += block(false, "file*", "Reopened by RW: rules - project folders first - plus app data",
                  each(spec.projects, subpath));
    text += block(true, "file*", "Deny rules, kept as rules so they also cover what the session creates",
                  each(spec.denyPatternRegexes, regex));
    text += block(false, "file*", "Restores what the scan never entered: dot directories and excluded folders",
                  each(spec.restoreRegexes, regex));
    text += block(false, "file*", "Reopened read-only", each(spec.readOnly, subpath));
    // byKind denies writing to a read-only folder as a subtree and to a read-only file as its
    // exact path.
    text += block(true, "file-write*", "Read-only paths", each(spec.readOnly, byKind));
    text += block(true, "file*", "Protected paths (built-in list and .qvignore)", each(spec.hiddenPaths, byKind));
    text += block(false, "file*", "Shell init files - readable so tools work", each(spec.shellInitFiles, literal));
    text += block(true, "file-write*", "Shell init files - write-protected against injection",
                  each(spec.shellInitFiles, literal));
    text += block(false, "file-read-metadata", "Directories on the way to something reopened must stay stat-able",
                  {literal(spec.home)});
    std::vector<std::string> floor = each(spec.writeFloor, subpath);
    // The .qvignore regex is added even when writeFloor is empty; as the last block, nothing can
    // reopen writing beneath it.
    floor.push_back(regex("^" + escapeRegex(spec.home) + "/(.*/)?\\.qvignore$"));
    text += block(true, "file-write*", "The write floor - never writable from inside, whatever the rules say", floor);
    return text + "\n";
}

}  // namespace qv::test
