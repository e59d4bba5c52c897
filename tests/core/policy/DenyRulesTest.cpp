/*
 * Checks how .qvignore lines become hidden, read-only and exposed paths. folderRelativePattern
 * rewrites a line the way gitignore anchors it, applyRuleFile expands one file's lines on disk
 * into a ScanResult along with the patterns it kept, exposedPaths gathers exceptions from the
 * home's rule file and given rules, expandWithin limits matches to one folder, and
 * ancestorRuleFiles finds rule files between the home and a folder. The DenyRules fixture writes
 * rule files into one temporary home and keeps a second one outside it, reached through links.
 */
#include "core/policy/DenyRules.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/policy/PolicyPrinters.h"
#include "support/TempHome.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::TempHome;

TEST(FolderRelativePattern, AnchorsOrSpreadsAsGitignoreDoes) {
    // A line with a slash before its end stays anchored, one without spreads to any depth, a
    // trailing slash is kept, and only one leading slash is dropped, so "//x" keeps one; a bare
    // "!" is treated as a name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/build", "build"}, {"build", "**/build"}, {"build/", "**/build/"}, {"docs/build", "docs/build"},
        {"a/b/", "a/b/"},    {"!", "**/!"},         {"//x", "/x"},           {"*.log", "**/*.log"},
    };
    for (const auto& [text, pattern] : cases) EXPECT_EQ(PolicyBuilder::folderRelativePattern(text), pattern) << text;
}

class DenyRules : public ::testing::Test {
protected:
    // Joins a home-relative path onto the fixture's home folder.
    std::string at(const std::string& relative) const { return home_.path() + "/" + relative; }
    // Writes content as folder/.qvignore and applies it with that folder as the rule folder;
    // within, when given, is also made absolute under the home.
    PolicyBuilder::ScanResult apply(const std::string& folder, const std::string& content,
                                    const std::optional<std::string>& within = std::nullopt) {
        const std::string file = home_.write(folder + "/.qvignore", content);
        PolicyBuilder::ScanResult result;
        PolicyBuilder::applyRuleFile(file, at(folder), home_.path(),
                                     within ? std::optional<std::string>(at(*within)) : std::nullopt, result);
        return result;
    }
    TempHome home_;
    TempHome outside_;
};

TEST_F(DenyRules, ExceptionsReopenAtTheHomeFolderAndInEveryRuleFolder) {
    home_.mkdir("Downloads/keep");
    home_.mkdir("p/Downloads/keep");
    home_.mkdir("notes/keep");
    home_.mkdir("p/notes/keep");
    home_.mkdir("keep");
    home_.mkdir("p/a/b/keep");
    home_.mkdir("p/node_modules/keep");
    home_.mkdir("p/.hidden/keep");
    outside_.mkdir("keep");
    fs::create_directory_symlink(outside_.path(), at("p/out"));
    // This exception in the home's own rule file is expected to reopen both at the home and inside
    // every rule folder passed in.
    home_.write(".qvignore", "!/Downloads/keep\n");
    const std::string h = home_.path();
    EXPECT_EQ(PolicyBuilder::exposedPaths(h, {at("p")}, {}), (Lines{at("Downloads/keep"), at("p/Downloads/keep")}));
    // Here rules come as the third argument and the rule folder through the fourth, and the home's
    // file still contributes its Downloads/keep exception.
    EXPECT_EQ(PolicyBuilder::exposedPaths(h, {}, {"!notes/keep"}, Lines{at("p")}),
              (Lines{at("Downloads/keep"), at("notes/keep"), at("p/Downloads/keep"), at("p/notes/keep")}));
    // Removing the home's rule file leaves only the passed rules for the remaining calls.
    fs::remove(at(".qvignore"));
    // A name reopens at any depth of a rule folder, but not in skipped or dot folders nor through links.
    EXPECT_EQ(PolicyBuilder::exposedPaths(h, {at("p")}, {"!keep", "!~/notes/keep/"}),
              (Lines{at("keep"), at("notes/keep"), at("p/Downloads/keep"), at("p/a/b/keep"), at("p/notes/keep")}));
    // Empty exceptions and a plain line without "!" expose nothing.
    EXPECT_EQ(PolicyBuilder::exposedPaths(h, {at("p")}, {"!", "! \t", "keep"}), Lines{});
}

TEST_F(DenyRules, ARuleFileInsideAFolderHidesBelowIt) {
    home_.mkdir("p/build");
    home_.mkdir("p/a/build");
    home_.mkdir("p/.x/build");
    home_.mkdir("p/docs/build");
    home_.mkdir("p/assets");
    home_.mkdir("p/a/assets");
    home_.mkdir("secrets");
    const std::string p = at("p");

    auto named = apply("p", "build\n");
    // p/.x/build is not hidden, since the spreading name is not matched inside a dot folder;
    // results come back sorted.
    EXPECT_EQ(named.hidden, (Lines{at("p/a/build"), at("p/build"), at("p/docs/build")}));
    // The line is kept as a pattern with its rule folder as base and no within folder, so names
    // created later are covered too.
    EXPECT_EQ(named.patterns, (std::vector<PatternRule>{{"**/build", p, "**/build", std::nullopt}}));
    EXPECT_EQ(apply("p", "/build\n").hidden, Lines{at("p/build")});
    EXPECT_EQ(apply("p", "docs/build\n").hidden, Lines{at("p/docs/build")});

    // None of these lines yields anything: the RW: lines, an RO: line naming ~/x, and the bare /
    // and . lines leave every list empty.
    const auto ignored = apply("p", "RW: ~/x\nRO: ~/x\nRW: build\n/\n.\n");
    EXPECT_TRUE(ignored.hidden.empty() && ignored.readOnly.empty() && ignored.patterns.empty());

    // The last line needs no newline, and an RO: name spreads to any depth like a deny name.
    EXPECT_EQ(apply("p", "RO: assets").readOnly, (std::set<std::string>{at("p/a/assets"), at("p/assets")}));

    // A ~ line in p's file is anchored at the home; its pattern takes the home as base and loses
    // the trailing slash.
    const auto secrets = apply("p", "~/secrets/\n");
    EXPECT_EQ(secrets.hidden, Lines{at("secrets")});
    EXPECT_EQ(secrets.patterns, (std::vector<PatternRule>{{"secrets", home_.path(), "secrets", std::nullopt}}));

    // "!" and "RW:" with nothing after are kept as literal names to hide, while "!a/build" exposes
    // a folder and adds no pattern.
    const auto exceptions = apply("p", "!\n!a/build\nRW:\n");
    EXPECT_EQ(exceptions.exposed, Lines{at("p/a/build")});
    EXPECT_EQ(exceptions.patterns,
              (std::vector<PatternRule>{{"**/!", p, "**/!", std::nullopt}, {"**/RW:", p, "**/RW:", std::nullopt}}));
}

TEST_F(DenyRules, ReadOnlyAndExceptionMatchesStayInTheFilesFolder) {
    outside_.mkdir("assets");
    home_.mkdir("p");
    fs::create_directory_symlink(outside_.path(), at("p/out"));
    // out links to a folder outside the home, so each of the three lines matches through the link.
    const auto result = apply("p", "RO: out/assets\n!out/assets\nout/assets\n");
    EXPECT_TRUE(result.readOnly.empty());
    EXPECT_TRUE(result.exposed.empty());
    // Hidden matches are kept as matched: hiding more is always safe.
    EXPECT_EQ(result.hidden, Lines{at("p/out/assets")});
}

TEST_F(DenyRules, AFileAboveTheScannedFolderActsOnlyInsideIt) {
    home_.mkdir("work/build");
    home_.mkdir("work/p/build");
    home_.mkdir("work/p/x/build");
    home_.mkdir("work/p/tmp");
    home_.mkdir("work/other/x");
    const std::string work = at("work"), p = at("work/p");
    // The rule file sits in work but is applied within work/p; /other/x cannot reach p, and build
    // at work's top is outside p.
    const auto result = apply("work", "build\n/other/x\np/tmp\n*.log\n!p/x/build\n", "work/p");
    EXPECT_EQ(result.hidden, (Lines{at("work/p/build"), at("work/p/x/build"), at("work/p/tmp")}));
    // Spreading lines are rebased onto p, the anchored p/tmp keeps work as base, and every kept
    // pattern records p as its within folder.
    EXPECT_EQ(result.patterns,
              (std::vector<PatternRule>{
                  {"**/build", p, "**/build", p}, {"p/tmp", work, "p/tmp", p}, {"**/*.log", p, "**/*.log", p}}));
    EXPECT_EQ(result.exposed, Lines{at("work/p/x/build")});
    // No patterns give no paths.
    EXPECT_EQ(PolicyBuilder::expandWithin({}, work, p), Lines{});
    EXPECT_EQ(PolicyBuilder::expandWithin({"**/build", "build"}, work, std::nullopt),
              (Lines{at("work/build"), at("work/p/build"), at("work/p/x/build")}));
}

TEST_F(DenyRules, AncestorRuleFilesComeOutermostFirst) {
    home_.write(".qvignore", "");
    home_.write("a/.qvignore", "");
    home_.write("a/b/.qvignore", "");
    home_.write("a/b/c/.qvignore", "");
    EXPECT_EQ(PolicyBuilder::ancestorRuleFiles(at("a/b/c"), home_.path()),
              (Lines{at("a/.qvignore"), at("a/b/.qvignore")}));
    EXPECT_EQ(PolicyBuilder::ancestorRuleFiles(at("a"), home_.path()), Lines{});
    // A folder that does not exist has no rule files above it.
    EXPECT_EQ(PolicyBuilder::ancestorRuleFiles(at("x/y/z"), home_.path()), Lines{});
}

}  // namespace
}  // namespace qv
