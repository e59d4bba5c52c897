/*
 * Checks the profile text: sbpl renders a whole policy, baseRules the fixed opening with its
 * network and optional parts, and quoteProfilePath, renderRuleBlock and writeFloorRegexes build
 * its pieces. The fixed blocks are written out in full below and compared by equality or
 * substring, so any change to wording, order or spacing of the output fails. Some tests build
 * files in a TempHome because the filter chosen for a path depends on whether a folder is there.
 */
#include "core/policy/PolicyProfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "support/ScopedEnv.h"
#include "support/TempHome.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const PlatformPaths& mac = PlatformPaths::macOS();

// The fixed opening of the base rules, written out here once more so that a changed character shows.
const std::string kBase =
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

// macOS system blocks; each later block narrows the one before, so the scratch folders become
// writable again after the system-wide write deny.
const std::string kSystemBlocks = R"P(
; Path lookup walks every component, so metadata has to be open
(allow file-read-metadata
  (subpath "/")
)

; The operating system and installed software
(allow file*
  (literal "/")
  (subpath "/System")
  (subpath "/Library")
  (subpath "/bin")
  (subpath "/sbin")
  (subpath "/usr")
  (subpath "/opt")
  (subpath "/Applications")
  (subpath "/private/etc")
  (subpath "/private/var/db/timezone")
  (subpath "/nix")
)

; Scratch space, devices and the caches every framework writes to
(allow file*
  (subpath "/private/var/folders")
  (subpath "/private/tmp")
  (subpath "/dev")
)

; The system keychain - reachable through securityd, never as a file
(deny file*
  (subpath "/Library/Keychains")
)

; The operating system is read-only
(deny file-write*
  (literal "/")
  (subpath "/System")
  (subpath "/Library")
  (subpath "/bin")
  (subpath "/sbin")
  (subpath "/usr")
  (subpath "/opt")
  (subpath "/Applications")
  (subpath "/private/etc")
  (subpath "/private/var/db/timezone")
  (subpath "/nix")
)

; Scratch space and devices stay writable
(allow file-write*
  (subpath "/private/var/folders")
  (subpath "/private/tmp")
  (subpath "/dev")
)
)P";

// Denies the whole home folder "/Users/u"; later blocks reopen parts of it.
const std::string kPersonalDeny = R"P(
; Everything personal is off by default and reopened below
(deny file*
  (subpath "/Users/u")
)
)P";

// The write floor for "/Users/u" with no login PATH folders: the two regexes are the fixed ones
// from writeFloorRegexes.
const std::string kWriteFloor = R"P(
; The write floor - never writable from inside, whatever the rules say
(deny file-write*
  (subpath "/Users/u/.qv/launchers")
  (subpath "/Users/u/.qv/sessions")
  (subpath "/Users/u/Applications/qv")
  (subpath "/Users/u/Applications/qv-debug")
  (regex #"^/Users/u/(.*/)?\.qvignore$")
  (regex #"^/Users/u/Library/Logs/qv(/[^/]+)?$")
)
)P";

// Only home is set, so every list is empty.
Policy emptyPolicy(const std::string& home = "/Users/u") {
    Policy policy;
    policy.home = home;
    return policy;
}

// A final newline adds no empty line; a carriage return stays part of its line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An empty policy still names "(none)" as project folders, allows the full network, and keeps home
// itself stat-able.
TEST(PolicyProfileTest, AnEmptyPolicyGivesTheWholeFixedProfile) {
    const std::string expected =
        "; Auto-generated sandbox profile\n"
        "; Project folders: (none)\n"
        "\n"
        "(version 1)\n"
        "(deny default)\n" +
        kBase + "(allow network*)\n" + kSystemBlocks + kPersonalDeny + R"P(
; Directories on the way to something reopened must stay stat-able
(allow file-read-metadata
  (literal "/Users/u")
)
)P" + kWriteFloor +
        "\n";

    EXPECT_EQ(sbpl(emptyPolicy(), mac), expected);
}

TEST(PolicyProfileTest, BaseTextIs1212CharactersAndEachNetworkModeAddsItsText) {
    // Pins the length of the constant itself, so an edit to kBase shows even where it is used on
    // both sides of a comparison.
    EXPECT_EQ(kBase.size(), 1212u);
    const std::string full = baseRules(false, false, NetworkAccess::full, mac);
    const std::string local = baseRules(false, false, NetworkAccess::local, mac);
    const std::string off = baseRules(false, false, NetworkAccess::off, mac);
    // The network text sits between the base rules and the system blocks.
    EXPECT_EQ(full, kBase + "(allow network*)\n" + kSystemBlocks);
    EXPECT_EQ(local, kBase +
                         "; Loopback only - a dev server, a local database, an MCP server\n"
                         "(deny network*)\n"
                         "(allow network-outbound network-bind (subpath \"/\"))\n"
                         "(allow network-outbound (remote ip \"localhost:*\"))\n"
                         "(allow network-bind network-inbound (local ip \"localhost:*\"))\n" +
                         kSystemBlocks);
    EXPECT_EQ(off, kBase +
                       "; No IP at all. Unix sockets stay - the ssh agent, tmux, a database socket\n"
                       "(deny network*)\n"
                       "(allow network-outbound network-bind (subpath \"/\"))\n"
                       "; Name lookups go through this socket, and a name is a way out by itself\n"
                       "(deny network-outbound (literal \"/private/var/run/mDNSResponder\"))\n" +
                       kSystemBlocks);
}

TEST(PolicyProfileTest, HandingOverAndToolchainAddTheirRulesOnlyWhenOn) {
    // With both flags on, the lsopen rule follows the network line and the job-creation rule
    // follows the scratch-space block, before the keychain deny.
    const std::string both = baseRules(true, true, NetworkAccess::full, mac);
    EXPECT_THAT(both, HasSubstr("(allow network*)\n"
                                "; Handing a file or a link to another app, which then runs outside this sandbox\n"
                                "(allow lsopen)\n"
                                "\n; Path lookup"));
    EXPECT_THAT(both, HasSubstr("(subpath \"/dev\")\n)\n"
                                "\n"
                                "; Bundled XPC services - launchd starts these on demand\n"
                                "(allow job-creation)\n"
                                "\n; The system keychain"));
    const std::string neither = baseRules(false, false, NetworkAccess::full, mac);
    EXPECT_THAT(neither, Not(HasSubstr("lsopen")));
    EXPECT_THAT(neither, Not(HasSubstr("job-creation")));
}

TEST(PolicyProfileTest, TheLinuxTableListsTheLinuxRootsAndTheRuntimeFolder) {
    // The runtime folder is read from the environment, so it must be set before sbpl.
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    const std::string text = sbpl(emptyPolicy("/home/u"), PlatformPaths::linux());

    EXPECT_THAT(text, HasSubstr("; The operating system and installed software\n(allow file*\n  (literal \"/\")\n"
                                "  (subpath \"/usr\")\n  (subpath \"/bin\")\n  (subpath \"/sbin\")\n"
                                "  (subpath \"/lib\")\n  (subpath \"/lib32\")\n  (subpath \"/lib64\")\n"
                                "  (subpath \"/libx32\")\n  (subpath \"/etc\")\n  (subpath \"/opt\")\n"
                                "  (subpath \"/nix\")\n  (subpath \"/proc\")\n  (subpath \"/sys\")\n"
                                "  (subpath \"/snap\")\n)\n"));
    EXPECT_THAT(text, HasSubstr("; Scratch space and devices stay writable\n(allow file-write*\n"
                                "  (subpath \"/tmp\")\n  (subpath \"/var/tmp\")\n  (subpath \"/dev\")\n"
                                "  (subpath \"/run/user/1000\")\n)\n"));
    // No macOS-only name may leak into the Linux text.
    EXPECT_THAT(text, Not(HasSubstr("System")));
    EXPECT_THAT(text, Not(HasSubstr("Keychains")));
}

TEST(PolicyProfileTest, HeaderNamesTheProjectFolders) {
    Policy policy = emptyPolicy();
    policy.workDirs = {"/a", "/b"};
    EXPECT_EQ(linesOf(sbpl(policy, mac))[1], "; Project folders: /a, /b");
}

TEST(PolicyProfileTest, NoFolderNameCanAddAProfileLine) {
    // A name carrying a newline, a whole rule, a carriage return and a closing quote.
    const std::string evil = "/Users/u/x\n(allow file* (subpath \"/\"))\r\"";
    Policy policy = emptyPolicy();
    policy.workDirs = {evil};
    policy.allowedPaths = {evil};
    policy.hiddenPatterns = {PatternRule{"**/build", evil, "**/build", std::nullopt}};
    policy.readOnlyPatterns = {PatternRule{"a\nb", "/Users/u", "a\nb", std::nullopt}};

    const std::string text = sbpl(policy, mac);

    // The header comment escapes the newline and carriage return but leaves the quote as it is.
    EXPECT_THAT(text, HasSubstr("; Project folders: /Users/u/x\\n(allow file* (subpath \"/\"))\\r\"\n"));
    // Inside a quoted filter the quotes are escaped as well, so the string cannot be closed early.
    EXPECT_THAT(text, HasSubstr("  (subpath \"/Users/u/x\\n(allow file* (subpath \\\"/\\\"))\\r\\\"\")\n"));
    // Every line is a comment, a rule, a filter or a closing parenthesis.
    for (const std::string& line : linesOf(text)) {
        const bool shaped =
            line.empty() || line[0] == ';' || line[0] == '(' || line.rfind("  (", 0) == 0 || line == ")";
        EXPECT_TRUE(shaped) << line;
        EXPECT_NE(line, "(allow file* (subpath \"/\"))");
    }
}

TEST(PolicyProfileTest, PathsAreQuotedAndRepeatedLinesWrittenOnce) {
    // Quote, backslash, tab, newline and carriage return are each written as a backslash escape.
    EXPECT_EQ(quoteProfilePath("/a\"b\\c\td\ne\rf"), "/a\\\"b\\\\c\\td\\ne\\rf");
    EXPECT_EQ(
        renderRuleBlock(false, "file*", "Twice", {"  (subpath \"/x\")", "  (subpath \"/y\")", "  (subpath \"/x\")"}),
        "\n; Twice\n(allow file*\n  (subpath \"/x\")\n  (subpath \"/y\")\n)\n");
    // With no lines the whole block is left out, comment included.
    EXPECT_EQ(renderRuleBlock(true, "file*", "Nothing", {}), "");
}

TEST(PolicyProfileTest, PathLinesFollowWhatIsOnDisk) {
    test::TempHome home;
    const std::string folder = home.mkdir("folder");
    const std::string file = home.write("file", "x");
    fs::create_directory_symlink(folder, home / "link");
    Policy policy = emptyPolicy(home.path());
    // A folder, a file, a link to the folder and a path not on disk.
    policy.readOnlyDirs = {folder, file, home / "link", home / "missing"};

    const std::string text = sbpl(policy, mac);

    // The reopening block uses subpath for all four, whatever is on disk.
    EXPECT_THAT(text,
                HasSubstr("; Reopened read-only\n(allow file*\n  (subpath \"" + folder + "\")\n  (subpath \"" + file +
                          "\")\n  (subpath \"" + home / "link" + "\")\n  (subpath \"" + home / "missing" + "\")\n)\n"));
    // The write deny uses subpath for the folder and the link to it, and literal for the file and
    // the missing path, so a missing name is denied only as that exact path.
    EXPECT_THAT(text,
                HasSubstr("; Read-only paths\n(deny file-write*\n  (subpath \"" + folder + "\")\n  (literal \"" + file +
                          "\")\n  (subpath \"" + home / "link" + "\")\n  (literal \"" + home / "missing" + "\")\n)\n"));
}

TEST(PolicyProfileTest, DenyPatternsRestoreSkippedFoldersBelowTheirRoots) {
    Policy policy = emptyPolicy();
    policy.hiddenPatterns = {
        PatternRule{".env", "/Users/u", ".env", std::nullopt},
        PatternRule{"**/build", "/Users/u/p", "**/build", std::nullopt},
        PatternRule{".git/hooks", "/Users/u/p", ".git/hooks", std::nullopt},
    };

    const std::string text = sbpl(policy, mac);

    // Each deny pattern becomes a regex; the skipped folders are then allowed again below the root
    // /Users/u/p, and the deny rules that name a dot folder or skipped folder are written once
    // more after that.
    EXPECT_THAT(text, HasSubstr(R"P(
; Deny rules, kept as rules so they also cover what the session creates
(deny file*
  (regex #"^/Users/u/\.env(/|$)")
  (regex #"^/Users/u/p/([^/]+/)*build(/|$)")
  (regex #"^/Users/u/p/\.git/hooks(/|$)")
)

; Restores what the scan never entered: dot directories and excluded folders
(allow file*
  (regex #"^/Users/u/p/([^/]+/)*\.[^/]+/")
  (regex #"^/Users/u/p/([^/]+/)*Applications/")
  (regex #"^/Users/u/p/([^/]+/)*DerivedData/")
  (regex #"^/Users/u/p/([^/]+/)*Library/")
  (regex #"^/Users/u/p/([^/]+/)*Pods/")
  (regex #"^/Users/u/p/([^/]+/)*node_modules/")
)

; Deny rules that were about one of those folders - .git and friends
(deny file*
  (regex #"^/Users/u/\.env(/|$)")
  (regex #"^/Users/u/p/\.git/hooks(/|$)")
)
)P"));

    Policy homeOnly = emptyPolicy();
    homeOnly.hiddenPatterns = {PatternRule{"secrets", "/Users/u", "secrets", std::nullopt}};
    const std::string homeText = sbpl(homeOnly, mac);
    // With home as the only root there is no restore block, and the deny block still appears.
    EXPECT_THAT(homeText, HasSubstr("; Deny rules, kept as rules"));
    EXPECT_THAT(homeText, Not(HasSubstr("; Restores what the scan never entered")));
    EXPECT_THAT(homeText, Not(HasSubstr("; Deny rules that were about one of those folders")));
    // Without any deny pattern no deny block is written at all.
    EXPECT_THAT(sbpl(emptyPolicy(), mac), Not(HasSubstr("Deny rules")));
}

TEST(PolicyProfileTest, WritableFoldersInsideAReadOnlyFloorAreReopenedOnlyWhenTheLookupSaysReadWrite) {
    const std::string reopen =
        "; Writable again inside a read-only floor - an operation outranks position\n"
        "(allow file-write*\n  (subpath \"/opt/tool\")\n)\n";
    Policy policy = emptyPolicy();
    policy.allowedPaths = {"/opt/tool", "/srv/data"};
    // /opt/tool lies under the read-only /opt system root, so its write access has to be reopened;
    // /srv/data is under no floor and is not listed.
    EXPECT_THAT(sbpl(policy, mac), HasSubstr(reopen));

    policy.readOnlyDirs = {"/opt"};
    // Once /opt is also read-only in the policy, the lookup no longer answers read-write and the
    // block goes.
    EXPECT_THAT(sbpl(policy, mac), Not(HasSubstr("Writable again")));

    Policy outside = emptyPolicy();
    outside.allowedPaths = {"/srv/data"};
    // With nothing under a read-only floor the block is not written.
    EXPECT_THAT(sbpl(outside, mac), Not(HasSubstr("Writable again")));
}

TEST(PolicyProfileTest, FoldersOnTheWayToReopenedRootsStayStatable) {
    Policy policy = emptyPolicy();
    policy.allowedPaths = {"/Users/u/code/site", "/srv/data"};
    policy.readOnlyPatterns = {PatternRule{"docs/*", "/Users/u/notes/2024", "docs/*", std::nullopt}};

    // Only folders in home above a reopened path are listed: /Users/u/code for the opened folder,
    // and /Users/u/notes for the pattern's base, which counts as the reopened root, while
    // /srv/data adds nothing.
    EXPECT_THAT(sbpl(policy, mac), HasSubstr(R"P(
; Directories on the way to something reopened must stay stat-able
(allow file-read-metadata
  (literal "/Users/u")
  (literal "/Users/u/code")
  (literal "/Users/u/notes")
)
)P"));
}

TEST(PolicyProfileTest, BlocksFollowTheLayerOrder) {
    Policy policy = emptyPolicy();
    policy.essentialReadOnlyPaths = {"/Users/u/Library/Fonts"};
    policy.allowedPaths = {"/Users/u/p"};
    policy.allowedPatterns = {PatternRule{"src/*", "/Users/u", "src/*", std::nullopt}};
    policy.essentialPaths = {"/Users/u/Library/Caches"};
    policy.essentialPatterns = {PatternRule{".zcompdump*", "/Users/u", ".zcompdump*", std::nullopt}};
    policy.keychainPaths = {"/Users/u/Library/Keychains"};
    policy.readOnlyDirs = {"/Users/u/ro"};
    policy.hiddenPaths = {"/Users/u/p/.env"};
    policy.reopenedOverrides = {"/Users/u/p/build"};
    policy.exposedPaths = {"/Users/u/p/.env.example"};
    policy.readOnlyFiles = {"/Users/u/.zshrc"};
    policy.systemDeniedPaths = {"/Volumes"};

    const std::string text = sbpl(policy, mac);

    const std::vector<std::string> comments = {
        "; Everything personal is off by default and reopened below",
        "; Parts of ~/Library every process reads - fonts, color, preferences",
        "; and none should write, unless something below reopens it",
        "; Reopened by RW: rules - project folders first - plus app data",
        "; Reopened by RW: rules written as a pattern - covers names created later",
        "; Reopened: tool directories and the parts of ~/Library any process needs",
        "; Reopened: tool files whose name is not fixed - the zsh completion cache",
        "; The login keychain - only for an app that declared it needs one",
        "; Reopened read-only",
        "; Read-only paths",
        "; Protected paths (built-in list and .qvignore)",
        "; Paths an RW:/RO: rule named that a deny pattern would have closed",
        "; Exceptions carved back out of a protected path",
        "; Shell init files - readable so tools work",
        "; Shell init files - write-protected against injection",
        "; Directories on the way to something reopened must stay stat-able",
        "; System-level restrictions",
        "; The write floor - never writable from inside, whatever the rules say",
    };
    std::size_t at = 0;
    for (const std::string& comment : comments) {
        const std::size_t found = text.find("\n" + comment + "\n", at);
        ASSERT_NE(found, std::string::npos) << comment;
        // Each search starts one character past the previous hit, so comments must appear in this
        // order and one hit cannot count twice.
        at = found + 1;
    }
    // A single * becomes a component that starts with neither a dot nor a slash.
    EXPECT_THAT(text, HasSubstr("  (regex #\"^/Users/u/src/[^./][^/]*(/|$)\")\n"));
    EXPECT_THAT(text, HasSubstr("; Shell init files - readable so tools work\n(allow file*\n"
                                "  (literal \"/Users/u/.zshrc\")\n)\n"));
    // The profile ends with a closing parenthesis and a blank line.
    EXPECT_EQ(text.substr(text.size() - 3), ")\n\n");
}

TEST(PolicyProfileTest, WriteFloorCoversTheLoginPathFolders) {
    // The two fixed regexes come first, then one per login PATH folder with dots escaped, matching
    // the folder and its direct children only.
    EXPECT_EQ(writeFloorRegexes("/Users/u", {"/Users/u/.local/bin", "/Users/u/my.bin"}),
              (std::vector<std::string>{"^/Users/u/(.*/)?\\.qvignore$", "^/Users/u/Library/Logs/qv(/[^/]+)?$",
                                        "^/Users/u/\\.local/bin(/[^/]+)?$", "^/Users/u/my\\.bin(/[^/]+)?$"}));
}

}  // namespace
}  // namespace qv
