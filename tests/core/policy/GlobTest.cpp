/*
 * Checks Glob::expand, which walks the disk to find what rule patterns match below a base folder,
 * and the helpers around it: globToRegex and escapeRegex turn a glob into an anchored expression,
 * pathComponents splits paths, patternTouchesSkippedFolder spots skipped names, topmostPaths keeps
 * outermost paths, and FileKit::expandDirectories expands ~ folder lists. The GlobExpand fixture
 * builds a small tree and reports matches relative to it. Later tests check which folders get
 * listed, that wildcards stay on one volume, and that random and backtracking-heavy patterns
 * finish.
 */
#include "core/policy/Glob.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "core/files/FileKit.h"
#include "core/policy/GlobPattern.h"
#include "support/TempHome.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// B holds src (a.js, b.ts, .hidden.js), .git (config), an empty node_modules, the file README and a link l to src.
class GlobExpand : public ::testing::Test {
protected:
    // Besides the listed entries, B gets src/deep/x and an odd folder whose names hold characters
    // that are special in regular expressions.
    void SetUp() override {
        home_.write("B/src/a.js", "");
        home_.write("B/src/b.ts", "");
        home_.write("B/src/.hidden.js", "");
        home_.write("B/.git/config", "");
        home_.mkdir("B/node_modules");
        home_.write("B/README", "");
        home_.write("B/src/deep/x", "");
        home_.write("B/odd/x-y (1).txt", "");
        home_.write("B/odd/z~{2}", "");
        home_.write("B/odd/a+b.c$", "");
        fs::create_directory_symlink(home_ / "B/src", home_ / "B/l");
        base_ = home_ / "B";
    }

    // Expands below B with either no skipped names or the built-in ones, and prints matches as
    // B-relative names, the base itself as "B".
    std::vector<std::string> expand(const std::vector<std::string>& patterns, bool skip = false) {
        std::vector<std::string> relative;
        for (const std::string& match : Glob::expand(patterns, base_, skip ? Glob::skippedFolderNames() : none_)) {
            // base_.size() + 1 drops the base and its slash.
            relative.push_back(match == base_ ? "B" : "B/" + match.substr(base_.size() + 1));
        }
        return relative;
    }

    TempHome home_;
    std::string base_;
    const std::unordered_set<std::string> none_;
};

TEST_F(GlobExpand, MatchesOnDiskAsTheWildcardRulesSay) {
    using List = std::vector<std::string>;
    struct Case {
        List patterns;
        bool skip;
        List expected;
    };
    const std::vector<Case> cases = {
        {{"*"}, false, {"B/README", "B/l", "B/node_modules", "B/odd", "B/src"}},
        {{"*"}, true, {"B/README", "B/l", "B/odd", "B/src"}},
        {{".*"}, false, {"B/.git"}},
        {{".git/config"}, true, {"B/.git/config"}},
        {{"src/*.js"}, false, {"B/src/a.js"}},
        {{"src/.*.js"}, false, {"B/src/.hidden.js"}},
        {{"**"}, false, {"B", "B/node_modules", "B/odd", "B/src", "B/src/deep"}},
        {{"**"}, true, {"B", "B/odd", "B/src", "B/src/deep"}},
        {{"**/*.js"}, false, {"B/src/a.js"}},
        {{"**/x"}, false, {"B/src/deep/x"}},
        {{"src/**"}, false, {"B/src", "B/src/deep"}},
        {{"/src"}, false, {"B/src"}},
        {{"src/"}, false, {"B/src"}},
        {{"src//a.js"}, false, {"B/src/a.js"}},
        {{"src/../README"}, false, {}},
        {{"./README"}, false, {}},
        {{"l/*"}, false, {"B/l/a.js", "B/l/b.ts", "B/l/deep"}},
        {{"src/[ab].js"}, false, {"B/src/a.js"}},
        {{"src/[!a].js"}, false, {"B/src/a.js"}},
        {{"src/[^a].js"}, false, {}},
        {{"src/?.ts"}, false, {"B/src/b.ts"}},
        {{"odd/x-y (1)*", "odd/*~{2}", "odd/a+b.c?"}, false, {"B/odd/a+b.c$", "B/odd/x-y (1).txt", "B/odd/z~{2}"}},
        {{"odd/a+b.c"}, false, {}},
        {{"src/*", "src/a.js", "*/a.js"}, false, {"B/l/a.js", "B/src/a.js", "B/src/b.ts", "B/src/deep"}},
        {{"src/.hidden.js", "src/*"}, false, {"B/src/.hidden.js", "B/src/a.js", "B/src/b.ts", "B/src/deep"}},
        {{"missing/*", "", "/"}, false, {}},
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        // On failure the patterns and the skip flag are printed beside the diff.
        EXPECT_EQ(expand(c.patterns, c.skip), c.expected) << ::testing::PrintToString(c.patterns) << " skip=" << c.skip;
    }
}

TEST_F(GlobExpand, ClosesAnOpenClassAndSkipsUncompilableComponents) {
    home_.write("B/cls/a", "");
    home_.write("B/cls/b", "");
    home_.write("B/cls/c", "");
    // The unclosed class is closed as if it ended the pattern.
    EXPECT_EQ(expand({"cls/[ab"}), (std::vector<std::string>{"B/cls/a", "B/cls/b"}));
    // A reversed range cannot compile, so that component matches nothing rather than failing the
    // whole expansion.
    EXPECT_TRUE(expand({"cls/[z-a]"}).empty());
    EXPECT_FALSE(Glob::componentRegex("[z-a]"));
    EXPECT_TRUE(Glob::componentRegex("*.js"));
}

TEST_F(GlobExpand, ListsOnlyTheFoldersThePatternsReach) {
    // Listings done while the scope lives go into the current cache, so its keys show which
    // folders were read.
    FileKit::ListingCacheScope scope;
    const auto cache = FileKit::currentListingCache();
    expand({"**", "**/*.js", "src/**/x", "*/deep/*"});
    // Every folder walked is a distinct key; "**" over B reaches B, node_modules, odd, src and src/deep, and the
    // wildcard patterns add the folders they enter through the link l.
    std::vector<std::string> keys;
    // Each key is a folder whose entries were listed.
    for (const auto& [folder, listing] : cache->listings) keys.push_back(folder);
    std::sort(keys.begin(), keys.end());
    const std::vector<std::string> expected = {
        base_,          base_ + "/l",   base_ + "/l/deep",  base_ + "/node_modules",
        base_ + "/odd", base_ + "/src", base_ + "/src/deep"};
    EXPECT_EQ(keys, expected);
}

TEST(GlobMounts, StaysOnOneVolumeUnlessALiteralCrosses) {
    // Runs only where /proc is its own mount and has cpuinfo.
    if (!FileKit::mountPoints().count("/proc") || !fs::exists("/proc/cpuinfo")) {
        GTEST_SKIP() << "no /proc mount point on this machine";
    }
    // A literal component may cross into another volume, a wildcard one may not, and once inside,
    // a wildcard still matches.
    EXPECT_EQ(Glob::expand({"proc/cpuinfo"}, "/", {}), std::vector<std::string>{"/proc/cpuinfo"});
    EXPECT_TRUE(Glob::expand({"*/cpuinfo"}, "/", {}).empty());
    EXPECT_EQ(Glob::expand({"proc/cpu*"}, "/", {}), std::vector<std::string>{"/proc/cpuinfo"});
}

TEST(GlobHasWildcard, LooksForStarQuestionMarkAndBracket) {
    EXPECT_TRUE(Glob::hasWildcard("a*"));
    EXPECT_TRUE(Glob::hasWildcard("a?"));
    EXPECT_TRUE(Glob::hasWildcard("[a"));
    // Only *, ? and [ count as wildcards; ], braces and ! do not.
    EXPECT_FALSE(Glob::hasWildcard("a]b{c}!"));
}

TEST(GlobSkippedNames, HoldsTheNineteenNames) {
    const auto& names = Glob::skippedFolderNames();
    EXPECT_EQ(names.size(), 19u);
    // Samples from the nineteen names.
    for (const char* name : {"Library", "node_modules", ".git", ".pnpm-store", "DerivedData", "Pods", ".deno"}) {
        EXPECT_TRUE(names.count(name)) << name;
    }
}

TEST(GlobToRegex, ProducesTheExpressionTexts) {
    struct Case {
        std::string glob;
        std::string base;
        std::string expression;
    };
    // "**" becomes ([^/]+/)*, a trailing "**" or "/" drops, a leading * or ? may not match a dot,
    // quotes turn into any character (and vanish inside a class), and every expression ends with
    // (/|$) so it also matches below.
    const std::vector<Case> cases = {
        {"**/build", "/Users/u/p", "^/Users/u/p/([^/]+/)*build(/|$)"},
        {"src/*.js", "/Users/u/p", "^/Users/u/p/src/[^./][^/]*\\.js(/|$)"},
        {"a/**", "/Users/u/p", "^/Users/u/p/a(/|$)"},
        {"**", "/Users/u/p", "^/Users/u/p(/|$)"},
        {"build/", "/h", "^/h/build(/|$)"},
        {"build", "/h", "^/h/build(/|$)"},
        {"a/**/**/b", "/h", "^/h/a/([^/]+/)*b(/|$)"},
        {"?x?", "/h", "^/h/[^./]x[^/](/|$)"},
        {"a\"b", "/h/q\"d", "^/h/q.d/a.b(/|$)"},
        {"[a\"b]c", "/h", "^/h/[ab]c(/|$)"},
        {"[ab", "/h", "^/h/[ab](/|$)"},
        {"x+(y){1}|$^", "/h.d", "^/h\\.d/x\\+\\(y\\)\\{1\\}\\|\\$\\^(/|$)"},
    };
    for (const Case& c : cases) EXPECT_EQ(globToRegex(c.glob, c.base), c.expression) << c.glob;
}

TEST(GlobToRegex, MatchesTheNamedPathAndEverythingBelow) {
    const auto expression = Regex::compile(globToRegex("**/build", "/h/p"));
    ASSERT_TRUE(expression);
    struct Case {
        const char* path;
        bool matches;
    };
    for (const Case& c : std::vector<Case>{{"/h/p/build", true},
                                           {"/h/p/a/b/build/x", true},
                                           {"/h/p/builder", false},
                                           {"/h/pbuild", false},
                                           {"/h/p/.x/build", true}}) {
        // The expression matches below dot folders too, though expand does not walk them;
        // /h/pbuild fails because the base must be followed by a slash.
        EXPECT_EQ(expression->search(c.path), c.matches) << c.path;
    }
    const auto star = Regex::compile(globToRegex("*.js", "/h"));
    ASSERT_TRUE(star);
    EXPECT_TRUE(star->search("/h/a.js"));
    // A leading star does not match a dot name.
    EXPECT_FALSE(star->search("/h/.a.js"));
}

TEST(EscapeRegex, EscapesTheSpecialCharactersAndTurnsQuotesIntoDots) {
    EXPECT_EQ(escapeRegex("\\^$.|?*+()[]{}"), "\\\\\\^\\$\\.\\|\\?\\*\\+\\(\\)\\[\\]\\{\\}");
    // A quote becomes a dot, while slash, hyphen, space and non-ASCII letters pass through.
    EXPECT_EQ(escapeRegex("a\"b/c-d é"), "a.b/c-d é");
}

TEST(PatternPaths, SplitsComponentsAndSpotsSkippedFolders) {
    // Empty parts from repeated or edge slashes are dropped, so "/" has no components.
    EXPECT_EQ(pathComponents("//a//b/"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(pathComponents("/").empty());
    auto rule = [](const std::string& glob) { return PatternRule{glob, "/h", glob, std::nullopt}; };
    EXPECT_TRUE(patternTouchesSkippedFolder(rule("**/node_modules/x")));
    EXPECT_TRUE(patternTouchesSkippedFolder(rule(".config/*")));
    EXPECT_FALSE(patternTouchesSkippedFolder(rule("src/**")));
    // An empty glob touches no folder.
    EXPECT_FALSE(patternTouchesSkippedFolder(rule("")));
}

TEST(TopmostPaths, KeepsTheTopmostPathsOutsideTheRoot) {
    // The root and paths inside it are dropped, and so is any path below another kept one; /opt/ab
    // survives because it is not below /opt/a.
    auto result = topmostPaths("/Users/u", {"/opt/a", "/opt/a/b", "/Users/u/x", "/var/y", "/Users/u", "/opt/ab"});
    // The order is not fixed, so it is sorted before comparing.
    std::sort(result.begin(), result.end());
    EXPECT_EQ(result, (std::vector<std::string>{"/opt/a", "/opt/ab", "/var/y"}));
}

TEST(ExpandDirectories, ExpandsStarsInTheLastComponentToFolders) {
    TempHome home;
    home.mkdir("proj-b");
    home.mkdir("proj-a");
    home.write("proj-file", "");
    home.mkdir("other");
    home.mkdir("x*y/proj-c");
    fs::create_directory_symlink(home / "other", home / "proj-link");
    // Only a star in the last component is expanded, to folders and links to folders but not
    // files; other entries are kept as written, and a pattern with no match disappears.
    const std::vector<std::string> expanded =
        FileKit::expandDirectories({"~/proj*", "~/missing", "~/x*y/proj*", "~/p?oj", "~/*/none*"}, home.path());
    const std::vector<std::string> expected = {home / "proj-a",  home / "proj-b",     home / "proj-link",
                                               home / "missing", home / "x*y/proj-c", home / "p?oj"};
    EXPECT_EQ(expanded, expected);
    // Equal entries are expanded separately, so the same folder comes back twice.
    EXPECT_EQ(FileKit::expandDirectories({"~/proj-a*", "~/proj-a*"}, home.path()).size(), 2u);
}

// Random rule-like patterns and names: expansion, translation and matching finish and never crash.
TEST(GlobFuzz, RandomPatternsNeverCrashOrHang) {
    TempHome home;
    const std::string longName(200, 'a');
    home.write("f/" + longName, "");
    home.write("f/a/b/c", "");
    home.write("f/.d/e", "");
    // A fixed seed makes every run try the same patterns.
    std::mt19937 random(20261214);
    // The alphabet mixes wildcard, class, escape and regular-expression characters with spaces and
    // tabs.
    const std::string alphabet = "ab*?[]!^-/.\"\\(){}|+$~ \t";
    auto randomText = [&](std::size_t maxLength) {
        std::string text;
        // Lengths run from zero to maxLength, so empty patterns are tried as well.
        const std::size_t length = random() % (maxLength + 1);
        for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
        return text;
    };
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < 400; ++round) {
        const std::string pattern = randomText(24);
        Glob::expand({pattern}, home / "f", Glob::skippedFolderNames());
        // Only patterns that compile are searched, against a random name and a 200-character one.
        if (auto expression = Regex::compile(globToRegex(pattern, home / "f"))) {
            expression->search(home / "f/" + randomText(30));
            expression->search(home / "f/" + longName);
        }
    }
    // Backtracking-heavy shapes are cut off by the step limit instead of running for ever.
    const std::string starry = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    EXPECT_TRUE(Glob::expand({starry}, home / "f", {}).empty());
    auto expression = Regex::compile(globToRegex("**/" + starry + "/**/" + starry, home.path()));
    ASSERT_TRUE(expression);
    EXPECT_FALSE(expression->search(home / "f/" + longName + "/" + longName));
    // Nested quantifiers on a string that fails only at its end would backtrack without bound if
    // the search had no limit.
    const auto nested = Regex::compile("^(a+)+$");
    ASSERT_TRUE(nested);
    EXPECT_FALSE(nested->search(std::string(64, 'a') + "b"));
    // All rounds together must stay under thirty seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace qv
