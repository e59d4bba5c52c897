/*
 * Checks PolicyLookup, which names for a path the entry that decides it (that entry's path, access
 * rule and node kind) by going through the Policy's layers, a later layer overriding an earlier
 * one, plus the system entries of the platform table. expectAnswers sends each Case through
 * lookup; an empty deciding field demands that no entry answers. Further tests cover the regex
 * helpers for deny patterns: skippedFolderRegexes, denyPatternRoots, and requiredText, whose
 * literal hints must never exclude a path the full regex would match.
 */
#include "core/policy/PolicyLookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/policy/GlobPattern.h"
#include "core/policy/Regex.h"

namespace qv {
namespace {

using Kind = PolicyNode::Kind;
const PlatformPaths& mac = PlatformPaths::macOS();

// The defaults are the answer of the home-wide deny, so such cases need only the path and the
// deciding entry.
struct Case {
    std::string path;
    // Empty when no entry may decide.
    std::string deciding;
    AccessRule rule = AccessRule::denied;
    Kind kind = Kind::blocked;
};

void expectAnswers(const PolicyLookup& lookup, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const auto match = lookup.lookup(c.path);
        if (c.deciding.empty()) {
            // The message, and with it match->path, is built only when the check fails, that is
            // when match holds a value.
            EXPECT_FALSE(match.has_value()) << c.path << " decided by " << match->path;
            continue;
        }
        // ASSERT returns from expectAnswers, so the cases after a missing match are not checked.
        ASSERT_TRUE(match.has_value()) << c.path;
        EXPECT_EQ(*match, (PolicyLookup::Match{c.deciding, c.rule, c.kind})) << c.path;
    }
}

Policy policyAt(const std::string& home) {
    Policy policy;
    policy.home = home;
    return policy;
}

TEST(PolicyLookupTest, LaterLayersWinOverEarlierOnes) {
    Policy policy = policyAt("/Users/u");
    policy.allowedPaths = {"/Users/u/projects", "/Users/u/p", "/Users/u/q/sub"};
    policy.readOnlyDirs = {"/Users/u/p/docs", "/Users/u/q"};
    policy.hiddenPaths = {"/Users/u/p/secret"};
    policy.exposedPaths = {"/Users/u/p/secret/keep"};
    policy.readOnlyFiles = {"/Users/u/.zshrc"};
    policy.systemDeniedPaths = {"/Volumes", "/Users/other"};
    const PolicyLookup lookup(policy, mac);

    expectAnswers(lookup,
                  {
                      {"/Users/u/projects", "/Users/u/projects", AccessRule::readWrite, Kind::workDir},
                      {"/Users/u/projects/x", "/Users/u/projects", AccessRule::readWrite, Kind::workDir},
                      {"/Users/u/projects-old", "/Users/u", AccessRule::denied, Kind::blocked},
                      {"/Users/u/p/a", "/Users/u/p", AccessRule::readWrite, Kind::workDir},
                      {"/Users/u/p/docs/a", "/Users/u/p/docs", AccessRule::readOnly, Kind::readOnly},
                      {"/Users/u/q/sub/a", "/Users/u/q", AccessRule::readOnly, Kind::readOnly},
                      {"/Users/u/p/secret/keep/x", "/Users/u/p/secret/keep", AccessRule::readWrite, Kind::workDir},
                      {"/Users/u/p/secret/y", "/Users/u/p/secret", AccessRule::denied, Kind::hidden},
                      {"/Users/u/.zshrc", "/Users/u/.zshrc", AccessRule::readOnly, Kind::readOnly},
                      {"/Users/u/.ssh/id_rsa", "/Users/u", AccessRule::denied, Kind::blocked},
                      {"/Users/other/x", "/Users/other", AccessRule::denied, Kind::blocked},
                      {"/Volumes/x", "/Volumes", AccessRule::denied, Kind::blocked},
                  });
}

TEST(PolicyLookupTest, SystemEntriesAnswerOutsideTheHomeFolder) {
    const PolicyLookup lookup(policyAt("/Users/u"), mac);
    expectAnswers(lookup,
                  {
                      {"/private/tmp/x", "/private/tmp", AccessRule::readWrite, Kind::workDir},
                      {"/usr/bin/env", "/usr", AccessRule::readOnly, Kind::readOnly},
                      {"/Library/Keychains/System.keychain", "/Library/Keychains", AccessRule::denied, Kind::blocked},
                      {"/Library/Fonts", "/Library", AccessRule::readOnly, Kind::readOnly},
                      {"/Users/Shared/x", ""},
                      {"/tmp/x", ""},
                  });
}

TEST(PolicyLookupTest, TheLinuxTableAnswersForThisMachine) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    const PolicyLookup lookup(policyAt("/home/u"), PlatformPaths::linux());
    // The variable is restored right after construction; the answers below still name
    // /run/user/1000, so the lookup keeps what it read when it was built.
    saved ? ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");

    expectAnswers(lookup, {
                              {"/tmp/x", "/tmp", AccessRule::readWrite, Kind::workDir},
                              {"/run/user/1000/pulse", "/run/user/1000", AccessRule::readWrite, Kind::workDir},
                              {"/etc/passwd", "/etc", AccessRule::readOnly, Kind::readOnly},
                              {"/home/u/x", "/home/u", AccessRule::denied, Kind::blocked},
                              {"/private/tmp/x", ""},
                          });
}

TEST(PolicyLookupTest, DenyPatternsDoNotReachIntoSkippedFoldersUnlessTheyNameThem) {
    Policy policy = policyAt("/Users/u");
    policy.allowedPaths = {"/Users/u/p"};
    policy.hiddenPatterns = {
        PatternRule{"**/build", "/Users/u/p", "**/build", std::nullopt},
        PatternRule{"**/.env", "/Users/u/p", "**/.env", std::nullopt},
        PatternRule{"secrets", "/Users/u", "secrets", std::nullopt},
    };
    const PolicyLookup lookup(policy, mac);

    expectAnswers(lookup, {
                              {"/Users/u/p/a/build", "/Users/u/p/**/build", AccessRule::denied, Kind::hidden},
                              {"/Users/u/p/build/x", "/Users/u/p/**/build", AccessRule::denied, Kind::hidden},
                              {"/Users/u/p/.cache/build", "/Users/u/p", AccessRule::readWrite, Kind::workDir},
                              {"/Users/u/p/node_modules/build", "/Users/u/p", AccessRule::readWrite, Kind::workDir},
                              {"/Users/u/p/.git/.env", "/Users/u/p/**/.env", AccessRule::denied, Kind::hidden},
                              {"/Users/u/p/buildx", "/Users/u/p", AccessRule::readWrite, Kind::workDir},
                              {"/Users/u/secrets/a", "/Users/u/secrets", AccessRule::denied, Kind::hidden},
                          });
}

TEST(PolicyLookupTest, PatternsMatchNamesCreatedLaterAndBrokenPatternsAreSkipped) {
    Policy policy = policyAt("/Users/u");
    // Patterns are kept as expressions, so they match names created after the policy was built.
    policy.allowedPatterns = {PatternRule{"src/*", "/Users/u", "src/*", std::nullopt}};
    policy.essentialPatterns = {PatternRule{".zcompdump*", "/Users/u", ".zcompdump*", std::nullopt}};
    // "[z-a]" is an inverted range that cannot compile; it is skipped and the next pattern still
    // applies.
    policy.readOnlyPatterns = {PatternRule{"[z-a]", "/Users/u", "[z-a]", std::nullopt},
                               PatternRule{"src/gen*", "/Users/u", "src/gen*", std::nullopt}};
    const PolicyLookup lookup(policy, mac);

    expectAnswers(lookup,
                  {
                      {"/Users/u/src/app", "/Users/u/src/*", AccessRule::readWrite, Kind::workDir},
                      {"/Users/u/src/generated/x", "/Users/u/src/gen*", AccessRule::readOnly, Kind::readOnly},
                      {"/Users/u/src/.hidden", "/Users/u", AccessRule::denied, Kind::blocked},
                      {"/Users/u/.zcompdump-host-5.9", "/Users/u/.zcompdump*", AccessRule::readWrite, Kind::workDir},
                      {"/Users/u/z", "/Users/u", AccessRule::denied, Kind::blocked},
                  });
}

TEST(PolicyLookupTest, ListedPathsRegisterTheirWayDown) {
    Policy policy = policyAt("/Users/u");
    policy.essentialReadOnlyPaths = {"/Users/u/Library/Fonts"};
    policy.allowedPaths = {"/Users/u/p/sub"};
    policy.hiddenPaths = {"/Users/u/p/sub"};
    const PolicyLookup lookup(policy, mac);

    // The same path in the opened and hidden lists ends up hidden, the later layer.
    EXPECT_EQ(lookup.kinds().at("/Users/u/p/sub"), Kind::hidden);
    EXPECT_EQ(lookup.kinds().at("/Users/u/Library/Fonts"), Kind::readOnly);
    EXPECT_EQ(lookup.kinds().at("/Users/u"), Kind::blocked);
    // childNames records each step down from the root to a listed path.
    EXPECT_EQ(lookup.childNames().at("/"), (std::set<std::string>{"Users"}));
    EXPECT_EQ(lookup.childNames().at("/Users/u"), (std::set<std::string>{"p"}));
    EXPECT_EQ(lookup.childNames().at("/Users/u/p"), (std::set<std::string>{"sub"}));
    // Library is missing because the essential read-only paths are not a listed layer (see
    // PolicyLayers in the model test), so they do not register their way down.
    EXPECT_EQ(lookup.childNames().count("/Users/u/Library"), 0u);
}

TEST(PolicyLookupTest, SkippedFolderRegexesAndDenyPatternRoots) {
    // The root's dot is escaped; the dot-name rule comes first, then the folder names in sorted
    // order.
    EXPECT_EQ(skippedFolderRegexes("/a.b"),
              (std::vector<std::string>{"^/a\\.b/([^/]+/)*\\.[^/]+/", "^/a\\.b/([^/]+/)*Applications/",
                                        "^/a\\.b/([^/]+/)*DerivedData/", "^/a\\.b/([^/]+/)*Library/",
                                        "^/a\\.b/([^/]+/)*Pods/", "^/a\\.b/([^/]+/)*node_modules/"}));
    const std::vector<PatternRule> patterns = {
        PatternRule{"x", "/h/p", "x", std::nullopt},
        PatternRule{"**/y", "/h/q", "**/y", std::string("/h/q/r")},
        PatternRule{"z", "/h/p", "z", std::nullopt},
    };
    // Roots come once each in first-seen order, and a scoped rule gives its scope instead of its
    // base.
    EXPECT_EQ(denyPatternRoots(patterns), (std::vector<std::string>{"/h/p", "/h/q/r"}));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// requiredText yields a prefix every match starts with and an infix every match contains; an empty
// result makes no claim.
TEST(PolicyLookupTest, RequiredTextIsOnlyWhatEveryMatchHolds) {
    // "b?" stops the prefix before the optional b; alternation, a flag group and a class opening
    // with ] give no hints; a non-ASCII byte ends the prefix; an unanchored expression gives only
    // an infix.
    const std::vector<std::pair<std::string, RequiredText>> cases = {
        {"^/h/p/([^/]+/)*build(/|$)", {"/h/p/", "build"}},
        {"^/h/src/[^./][^/]*\\.js(/|$)", {"/h/src/", ".js"}},
        {"^/h/\\.zcompdump[^/]*(/|$)", {"/h/.zcompdump", ""}},
        {"^/a\\.b/([^/]+/)*node_modules/", {"/a.b/", "node_modules/"}},
        {"^/h/ab?cd", {"/h/a", "cd"}},
        {"^/h/ab*cc+d{2}e", {"/h/a", "cc"}},
        {"^/h/x[[:alpha:]]yz", {"/h/x", "yz"}},
        {"^/h/x\\dlong-tail", {"/h/x", ""}},
        {"^/h/x|/y", {}},
        {"(?i)^/h/x", {}},
        {"^/h/x[]a]", {}},
        {"^/h/caf\xc3\xa9/more-text", {"/h/caf", ""}},
        {"/h/x(/|$)", {"", "/h/x"}},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(requiredText(expression), expected) << expression;
}

// Paths built from a glob by filling its wildcards must be answered the same with and without the literal
// hints: a hint may only skip expressions that cannot match.
TEST(PolicyLookupTest, HintsNeverHideAMatch) {
    const std::vector<std::string> globs = {"**/build",  "src/*.js", "a?c/**/d", ".env*", "x[0-9]y/*",
                                            "**/.git/x", "lib/**",   "n[!a]m/e", "*",     "deep/*/er/**/z?"};
    const std::vector<std::string> fills = {"", "a", "Q", ".", "b/c", "build", "0", "x.y", "node_modules"};
    // A fixed seed makes the generated paths the same on every run.
    unsigned seed = 7;
    auto pick = [&seed](std::size_t n) {
        // Linear congruential step; unsigned overflow wraps, and the low 16 bits are dropped
        // before the modulo.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (const std::string& glob : globs) {
        const std::string expression = globToRegex(glob, "/h/p");
        const auto regex = Regex::compile(expression);
        ASSERT_TRUE(regex.has_value()) << expression;
        const RequiredText hints = requiredText(expression);
        int matches = 0;
        for (int n = 0; n < 200; ++n) {
            std::string path = "/h/p/";
            // Each * or ? is replaced by a random fill, so ** takes two; other characters are
            // copied.
            for (std::size_t i = 0; i < glob.size(); ++i) {
                if (glob[i] == '*' || glob[i] == '?') {
                    path += fills[pick(fills.size())];
                } else if (glob[i] == '[') {
                    // A class stands for its first member.
                    path += glob[i + 1];
                    // i moves to the closing bracket and the loop's ++i resumes after it.
                    i = glob.find(']', i);
                } else {
                    path += glob[i];
                }
            }
            // Half the paths get an extra component so matches of a subtree below the pattern are
            // tried.
            if (pick(2) == 0) path += "/" + fills[pick(fills.size())];
            const bool hinted = path.starts_with(hints.prefix) && path.find(hints.infix) != std::string::npos;
            if (regex->search(path)) {
                ++matches;
                EXPECT_TRUE(hinted) << expression << " " << path;
            }
        }
        // At least 20 of the 200 paths must match so the check cannot pass by matching nothing.
        EXPECT_GT(matches, 20) << expression;
    }
}

}  // namespace
}  // namespace qv
