/*
 * Checks the text effectiveRules prints for a Policy: a fixed opening, any warnings, the
 * platform's table of system paths, the hand-over and network sentences, one section per source of
 * a path, and the write floor. Tests compare whole texts against the constants below or look for
 * substrings, so headings, counts in parentheses and blank lines all matter. Paths under the home
 * print with ~, and each section's count is taken after duplicates collapse.
 */
#include "core/policy/EffectiveRules.h"
#include "support/ScopedEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The macOS table used by every test except the Linux one.
const PlatformPaths& mac = PlatformPaths::macOS();

// A Policy with only the home set, so every list is empty and every switch keeps its default.
Policy policyAt(const std::string& home = "/Users/u") {
    Policy policy;
    policy.home = home;
    return policy;
}

// The exact opening every printed text starts with.
const std::string kOpening =
    "# What this launcher may touch, written as rules.\n"
    "#\n"
    "# Generated - this is what QV worked out, not a file. To change something,\n"
    "# put the line in ~/.qvignore or in this launcher's own rules; both are\n"
    "# applied after everything below and the last line wins.\n"
    "#\n"
    "# Open the real files from the \"Rule files\" menu.\n";

// The macOS system part for a local-only policy that does not hand files to other apps; each
// heading's count equals the lines under it.
const std::string kSystemPart =
    "\n"
    "# Outside your home folder: the operating system and installed software (10)\n"
    "RO: /System\n"
    "RO: /Library\n"
    "RO: /bin\n"
    "RO: /sbin\n"
    "RO: /usr\n"
    "RO: /opt\n"
    "RO: /Applications\n"
    "RO: /private/etc\n"
    "RO: /private/var/db/timezone\n"
    "RO: /nix\n"
    "\n"
    "# Outside your home folder: scratch space, devices and caches (3)\n"
    "RW: /private/var/folders\n"
    "RW: /private/tmp\n"
    "RW: /dev\n"
    "\n"
    "# The system keychain - reachable through securityd, never as a file (1)\n"
    "/Library/Keychains  # at the root of the disk, not the one in your home folder\n"
    "\n"
    "# Files and links cannot be handed to other apps.\n"
    "# Network: This Mac only. Reaches 127.0.0.1 and nothing beyond this Mac.\n";

// The write floor with no login PATH folders, which is why it names six entries.
const std::string kWriteFloor =
    "\n"
    "# Never writable from inside, whatever any rule says (6): what the\n"
    "# next launch reads its rules from, what it starts, and the folders the login\n"
    "# PATH names - a file written there would run outside the sandbox later.\n"
    "# ~/.qv/launchers\n"
    "# ~/.qv/sessions\n"
    "# ~/Applications/qv\n"
    "# ~/Applications/qv-debug\n"
    "# every file named .qvignore in your home folder\n"
    "# ~/Library/Logs/qv/*  # the session logs and observations - deeper folders stay writable\n";

TEST(EffectiveRulesTest, AnEmptyPolicyGivesTheOpeningTheSystemPartAndTheWriteFloor) {
    Policy policy = policyAt();
    policy.network = NetworkAccess::local;
    // Empty lists add no sections, so the text is only these three parts joined.
    EXPECT_EQ(effectiveRules(policy, {}, mac), kOpening + kSystemPart + kWriteFloor);
}

TEST(EffectiveRulesTest, HandOverAndNetworkSentences) {
    Policy policy = policyAt();
    policy.openWithOtherApps = true;
    // With network left at its default, the text reports full access.
    EXPECT_THAT(effectiveRules(policy, {}, mac),
                HasSubstr("\n# Files and links may be handed to other apps, which then run outside this sandbox.\n"
                          "# Network: Full access. The session reaches the internet like any other program.\n"));
    policy.network = NetworkAccess::off;
    EXPECT_THAT(effectiveRules(policy, {}, mac),
                HasSubstr("# Network: No network. No connections and no name lookups; local sockets still work.\n"));
}

TEST(EffectiveRulesTest, SectionsSayWhereEachPathComesFrom) {
    Policy policy = policyAt();
    policy.workDirs = {"/Users/u/p", "/Users/u/data"};
    // The duplicated font folder must still print once with a count of 1.
    policy.essentialReadOnlyPaths = {"/Users/u/Library/Fonts", "/Users/u/Library/Fonts"};
    // allowedPaths also holds the work folders, the app data, the argument and the bundle; each
    // path prints only in the section of its first source, and the bundle is shown as read-only
    // instead.
    policy.allowedPaths = {"/Users/u/p",           "/Users/u/data",    "/Users/u/opened",
                           "/Users/u/Library/App", "/Users/u/arg.txt", "/Users/u/Applications/QV.app"};
    policy.allowedPatterns = {PatternRule{"~/src/*", "/Users/u", "src/*", std::nullopt}};
    policy.essentialPaths = {"/Users/u/Library/Caches", "/Users/u/.npm"};
    policy.essentialPatterns = {PatternRule{".zcompdump*", "/Users/u", ".zcompdump*", std::nullopt}};
    policy.keychainPaths = {"/Users/u/Library/Keychains"};
    policy.readOnlyDirs = {"/Users/u/Applications/QV.app", "/Users/u/p/.qvignore", "/Users/u/ro"};
    policy.readOnlyPatterns = {PatternRule{"docs/*", "/Users/u/p", "docs/*", std::nullopt}};
    policy.readOnlyFiles = {"/Users/u/.zshrc"};
    // The home itself, a duplicate and a folder inside the home check how blocked paths print.
    policy.hiddenPaths = {"/Users/u", "/Users/u/.ssh", "/Users/u/.ssh"};
    policy.systemDeniedPaths = {"/Volumes"};
    policy.exposedPaths = {"/Users/u/code/site/.env.example", "/opt/x"};
    policy.pathBinDirs = {"/Users/u/bin"};
    EffectiveRulesInputs inputs;
    inputs.appDataPaths = {"/Users/u/data", "/Users/u/Library/App"};
    inputs.argumentPaths = {"/Users/u/arg.txt", "/Users/u/Library/App"};
    inputs.appBundle = {"/Users/u/Applications/QV.app"};
    inputs.ruleFiles = {"/Users/u/p/.qvignore"};

    // ~/data is both a project folder and app data and ~/Library/App both app data and an
    // argument; the expected text lists each once, under the earlier source.
    const std::string text = effectiveRules(policy, inputs, mac);

    // Read-only folders that have their own sections (the bundle, the rule file) are not repeated
    // under Read-only, where ~/.zshrc from readOnlyFiles joins ~/ro.
    EXPECT_THAT(
        text, HasSubstr("like any other program.\n"
                        "\n# Parts of ~/Library every process reads - writable only where a line below says so "
                        "(1)\nRO: ~/Library/Fonts\n"
                        "\n# Project folders - the launcher's own list (2)\nRW: ~/p\nRW: ~/data\n"
                        "\n# Opened by an RW: rule (1)\nRW: ~/opened\n"
                        "\n# The app's own data - from its bundle id, its name and its code signature (1)\n"
                        "RW: ~/Library/App\n"
                        "\n# Handed to the app on its command line, so it can use what it was given (1)\n"
                        "RW: ~/arg.txt\n"
                        "\n# Opened by an RW: rule written as a pattern - also covers names created later (1)\n"
                        "RW: ~/src/*\n"
                        "\n# Parts of ~/Library every process needs to start at all (1)\nRW: ~/Library/Caches\n"
                        "\n# Tool folders, because this app runs a shell or builds code (1)\nRW: ~/.npm\n"
                        "\n# Tool files whose name is not fixed (1)\n"
                        "RW: ~/.zcompdump*  # the name varies, kept as a pattern\n"
                        "\n# The login keychain, because this app signs in and has to stay signed in (1)\n"
                        "RW: ~/Library/Keychains\n"
                        "\n# QV itself - readable so a session behaves the same wherever QV is installed (1)\n"
                        "RO: ~/Applications/QV.app\n"
                        "\n# The rule files themselves - readable, never writable from inside (1)\n"
                        "RO: ~/p/.qvignore\n"
                        "\n# Read-only (2)\nRO: ~/ro\nRO: ~/.zshrc\n"
                        "\n# Read-only by a rule written as a pattern - also covers names created later (1)\n"
                        "RO: ~/p/docs/*\n"
                        "\n# Blocked - built-in protection and deny rules (3)\n/Users/u\n/.ssh\n/Volumes\n"
                        "\n# Exceptions carved back out of a blocked folder (2)\n!code/site/.env.example\n!/opt/x\n"));
    // One login PATH folder raises the write floor's count from six to seven.
    EXPECT_THAT(text, HasSubstr("(7): what the\n"));
    EXPECT_THAT(text, HasSubstr("# ~/Library/Logs/qv/*  # the session logs and observations - deeper folders stay "
                                "writable\n# ~/bin/*  # on the login PATH - the folder and its direct entries\n"));
}

TEST(EffectiveRulesTest, DenyRulesAreSummarisedPerGlob) {
    Policy policy = policyAt();
    policy.essentialPaths = {"/Users/u/Library/Caches", "/Users/u/Library/Logs", "/Users/u/.npm"};
    // Three of these bases are essential paths, so the summary counts them as tool folders instead
    // of naming them.
    policy.hiddenPatterns = {
        PatternRule{".env", "/Users/u", ".env", std::nullopt},
        PatternRule{"**/.env", "/Users/u/code/site", "**/.env", std::nullopt},
        PatternRule{".env", "/Users/u/code/site", ".env", std::nullopt},
        PatternRule{".env", "/Users/u/Library/Caches", ".env", std::nullopt},
        PatternRule{".env", "/Users/u/Library/Logs", ".env", std::nullopt},
        PatternRule{".env", "/Users/u/.npm", ".env", std::nullopt},
        PatternRule{"**/.env", "/Users/u/.npm", "**/.env", std::nullopt},
        PatternRule{"x", "/srv", "x", std::nullopt},
    };

    // One line per distinct glob, in first-seen order, naming the other bases; the heading counts
    // globs, not rules.
    EXPECT_THAT(effectiveRules(policy, {}, mac), HasSubstr("\n# Deny rules, which also cover files created later (3)\n"
                                                           ".env  # below ~, ~/code/site, 3 tool folders\n"
                                                           "**/.env  # below ~/code/site, 1 tool folder\n"
                                                           "x  # below /srv\n"));
}

TEST(EffectiveRulesTest, WarningsComeRightAfterTheOpening) {
    Policy policy = policyAt();
    policy.dangerousOverrides = {"/Users/u/.zshrc"};
    policy.ineffectiveOverrides = {"/Volumes/x"};
    policy.unwritableOverrides = {"/Users/u/.qvignore"};
    // Warnings follow the opening in this order, one per path, with a blank line before the system
    // part.
    EXPECT_THAT(effectiveRules(policy, {}, mac),
                HasSubstr(kOpening +
                          "\n# WARNING: a rule re-exposes a protected path: /Users/u/.zshrc\n"
                          "# WARNING: rule has no effect, /Volumes and other users' folders stay closed: /Volumes/x\n"
                          "# WARNING: rule cannot open this for writing, QV keeps it write-protected: "
                          "/Users/u/.qvignore\n\n# Outside your home folder"));
}

TEST(EffectiveRulesTest, NoFolderNameCanAddARuleLine) {
    Policy policy = policyAt();
    // A newline in a folder name would otherwise start a line of its own that reads as a rule.
    policy.workDirs = {"/Users/u/x\nRW: /"};
    policy.allowedPaths = policy.workDirs;
    policy.hiddenPaths = {"/Users/u/y\r/etc"};
    const std::string text = effectiveRules(policy, {}, mac);
    // Newlines and carriage returns are printed as the escapes \n and \r, so the name stays on one
    // line.
    EXPECT_THAT(text, HasSubstr("RW: ~/x\\nRW: /\n"));
    EXPECT_THAT(text, HasSubstr("\n/y\\r/etc\n"));
    EXPECT_THAT(text, Not(HasSubstr("\nRW: /\n")));
}

TEST(EffectiveRulesTest, TheLinuxTableHasNoSystemKeychainAndListsTheRuntimeFolder) {
    // ScopedEnv sets the runtime folder for this test only; the Linux table lists it among the
    // scratch folders.
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    const std::string text = effectiveRules(policyAt("/home/u"), {}, PlatformPaths::linux());
    // The scratch section counts four entries, the runtime folder last.
    EXPECT_THAT(text, HasSubstr("(4)\nRW: /tmp\nRW: /var/tmp\nRW: /dev\nRW: /run/user/1000\n\n# Files and links"));
    EXPECT_THAT(text, HasSubstr("installed software (13)\nRO: /usr\n"));
    EXPECT_THAT(text, Not(HasSubstr("keychain")));
}

}  // namespace
}  // namespace qv
