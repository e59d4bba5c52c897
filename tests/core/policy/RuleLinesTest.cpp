/*
 * Checks how "RW:" and "RO:" rule lines become read-write folders, read-only folders and glob
 * patterns. It also checks the helpers that order rule sources, resolve targets, pick the topmost
 * rule folders and normalise pattern lines. The fixture builds a small home (folders a, src/x,
 * p/sub and q, files src/y and file) and a second temporary folder outside it for links that leave
 * the home. Expected values are built with at() and pattern() so that they carry the home path as
 * the code resolves it.
 */
#include "core/policy/RuleLines.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/policy/PolicyPrinters.h"
#include "support/TempHome.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::TempHome;

class RuleLines : public ::testing::Test {
protected:
    void SetUp() override {
        home_.mkdir("a");
        home_.mkdir("src/x");
        home_.write("src/y", "");
        home_.mkdir("p/sub");
        home_.mkdir("q");
        home_.write("file", "");
        h_ = home_.path();
    }
    std::string at(const std::string& relative) const { return h_ + "/" + relative; }
    PatternRule pattern(const std::string& source, const std::string& glob) const {
        // Expected patterns always use the home folder as their base and keep the line's original
        // text as their first member.
        return PatternRule{source, h_, glob, std::nullopt};
    }

    TempHome home_;
    TempHome outside_;
    std::string h_;
};

TEST_F(RuleLines, LastLineWinsPerPathAndPerGlob) {
    // Each case is parsed with no project folders. The expected value lists read-write paths, then
    // read-only paths, then the patterns from RW lines, then those from RO lines.
    struct Case {
        Lines rules;
        ParsedRuleLines expected;
    };
    const std::vector<Case> cases = {
        {{"rw: ~/a", "RW:~/b"}, {{at("a"), at("b")}, {}, {}, {}}},
        {{"RW : ~/a", "RX: ~/a", "RW:", "RO: \t", "~/a", "!a"}, {}},
        {{"RW: ~/a", "RO: ~/a"}, {{}, {at("a")}, {}, {}}},
        {{"RO: ~/a", "RW: ~/a"}, {{at("a")}, {}, {}, {}}},
        {{"RW: a:b"}, {{at("a:b")}, {}, {}, {}}},
        {{"RW: ~/new-dir"}, {{at("new-dir")}, {}, {}, {}}},
        {{"RW: ~/src/*"}, {{at("src/x"), at("src/y")}, {}, {pattern("~/src/*", "src/*")}, {}}},
        {{"RW: /src/*", "RO: /src"}, {{at("src/x"), at("src/y")}, {"/src"}, {}, {}}},
        {{"RW: ~/src/*", "RO: src/*"}, {{}, {at("src/x"), at("src/y")}, {}, {pattern("src/*", "src/*")}}},
        {{"RW: ~/a", "RW: ~/q", "RW: ~/a"}, {{at("a"), at("q")}, {}, {}, {}}},
        {{"RW: ~", "RW: work/foo", "RO:\u00a0~/q\u3000"}, {{h_, at("work/foo")}, {at("q")}, {}, {}}},
        {{"RW: ~/src/?", "RW: ~/missing/*"},
         {{at("src/x"), at("src/y")}, {}, {pattern("~/src/?", "src/?"), pattern("~/missing/*", "missing/*")}, {}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseRuleLines(h_, {}, c.rules), c.expected) << ::testing::PrintToString(c.rules);
    }
}

TEST_F(RuleLines, ProjectFoldersComeFirstThenTheGlobalFileThenTheLauncher) {
    fs::create_directory_symlink(at("q"), at("qlink"));
    home_.write(".qvignore", "# global\nRW: ~/a\r\nRO: ~/p\n");
    // Project folders come first as "RW:" lines, even missing ones. The global file follows, with
    // comments dropped and line-ending carriage returns stripped. The launcher lines come last,
    // trimmed, with blank and comment lines dropped.
    EXPECT_EQ(PolicyBuilder::ruleLines(h_, {at("p"), at("missing")}, {"  RO: ~/a ", "", "# c"}),
              (Lines{"RW:" + at("p"), "RW:" + at("missing"), "RW: ~/a", "RO: ~/p", "RO: ~/a"}));
    // qlink resolves to q. The global "RO: ~/p" moves project folder p to read-only, and the
    // launcher's "RO: ~/a" overrides the global "RW: ~/a".
    const ParsedRuleLines parsed = parseRuleLines(h_, {at("qlink"), at("p"), at("missing")}, {"RO: ~/a"});
    EXPECT_EQ(parsed.readWrite, (Lines{at("q"), at("missing")}));
    EXPECT_EQ(parsed.readOnly, (std::set<std::string>{at("a"), at("p")}));
}

TEST_F(RuleLines, ResolvesTargetsWithoutLeavingTheHomeFolder) {
    outside_.write("secret/key", "");
    fs::create_directory_symlink(outside_ / "secret", at("src/x/out"));
    fs::create_directory_symlink(at("a"), at("inside-link"));
    // A file whose name contains '*' tests, at the end, that an existing name is taken literally.
    home_.write("st*r", "");
    using PolicyBuilder::resolveTargets;
    // Wildcard matches reached through a link that leaves the folder are dropped.
    EXPECT_EQ(resolveTargets("~/src/x/*", h_).targets, Lines{});
    EXPECT_EQ(resolveTargets("~/src/x/out/*", h_).targets, Lines{});
    // A literal target below the home folder follows no link out of it, but links within it are resolved.
    EXPECT_EQ(resolveTargets("~/src/x/out", h_), PolicyBuilder::ResolvedTargets{});
    EXPECT_EQ(resolveTargets("~/src/x/out/key", h_), PolicyBuilder::ResolvedTargets{});
    EXPECT_EQ(resolveTargets("~/inside-link", h_).targets, Lines{at("a")});
    // Absolute texts outside the home folder are taken as given.
    EXPECT_EQ(resolveTargets(outside_ / "secret", h_).targets, Lines{outside_ / "secret"});
    // An existing name with wildcard characters is that file, not a pattern.
    EXPECT_EQ(resolveTargets("~/st*r", h_), (PolicyBuilder::ResolvedTargets{{at("st*r")}, std::nullopt}));
}

TEST_F(RuleLines, RuleFoldersAreTheTopmostOpenedFoldersInTheHome) {
    using PolicyBuilder::ruleFolders;
    // p/sub is dropped because p is above it, missing because it does not exist, file because it
    // is not a folder, and the outside folder because it is outside the home.
    EXPECT_EQ(ruleFolders({at("p"), at("p/sub"), at("missing")}, {at("q"), at("file"), outside_.path()}, h_),
              (Lines{at("p"), at("q")}));
    // A read-only parent also counts and covers a read-write folder below it.
    EXPECT_EQ(ruleFolders({at("p/sub")}, {at("p")}, h_), Lines{at("p")});
    // With the home itself listed, it covers every other entry.
    EXPECT_EQ(ruleFolders({at("p"), h_, at("q")}, {}, h_), Lines{h_});
    EXPECT_EQ(ruleFolders({at("p"), at("p")}, {at("p")}, h_), Lines{at("p")});
}

TEST(HomePatterns, NormalisesPatternLinesAtTheHomeFolder) {
    // One leading slash and any trailing slash are removed, "//x" keeps one slash, "~/" becomes
    // "~", and entries that shrink to nothing are dropped.
    EXPECT_EQ(PolicyBuilder::homePatterns({"/build/", "//x", "/", ".", "", "a/b", "./", "//", "~/"}),
              (Lines{"build", "/x", "a/b", "~"}));
}

}  // namespace
}  // namespace qv
