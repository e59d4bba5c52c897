/*
 * Checks the rule file in a home folder: how a single line matches a path, how the last matching
 * line sets a path's rule, how setRule edits a list of lines and readLines and writeLines move
 * that list to and from disk, and the raw texts of the rule and scope enums. The edit tests run
 * the full cycle on a temporary home: read the lines, hand them to setRule with a path and rule,
 * and write the result back. A rule line names a path in one of four forms, optionally behind an
 * "RW:" or "RO:" prefix, and a line without a prefix denies.
 */
#include "core/policy/AccessRules.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "support/TempHome.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::TempHome;

// The home used by the tests that never touch the disk.
const std::string kHome = "/Users/u";

TEST(AccessRulesMatcher, MatchesTheFourFormsOfAPath) {
    struct Case {
        std::string line;
        bool bareNames;
        bool matches;
    };
    // Prefixes ignore case and need no space after the colon, but a space before it fails; a
    // trailing slash is allowed only without a prefix. Surrounding spaces and tabs are trimmed,
    // but a carriage return is not. Bare names match only when bareNames is set. Globs, "!",
    // comments, a parent folder, another folder, a prefixed bare name, "?" and the empty line
    // never match.
    const std::vector<Case> cases = {
        {"RW: ~/proj/a", false, true},
        {"ro: /proj/a", false, true},
        {"RW:proj/a", false, true},
        {"RO: /Users/u/proj/a", false, true},
        {"/proj/a", false, true},
        {"proj/a/", false, true},
        {"~/proj/a", false, true},
        {"/Users/u/proj/a/", false, true},
        {" \t~/proj/a\t ", false, true},
        {"a", true, true},
        {"a/", true, true},
        {"a", false, false},
        {"RW: ~/proj/a/", false, false},
        {"RW : ~/proj/a", true, false},
        {"proj/*", true, false},
        {"proj/**", true, false},
        {"~/proj", true, false},
        {"!proj/a", true, false},
        {"# ~/proj/a", true, false},
        {"b/a", true, false},
        {"RW: a", true, false},
        {"?", true, false},
        {"", true, false},
        {"/proj/a\r", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccessRules::lineMatches(c.line, "/Users/u/proj/a", kHome, c.bareNames), c.matches)
            << "line '" << c.line << "' bareNames " << c.bareNames;
    }
    // Outside the home folder every form is the path itself (and its bare form without the leading "/").
    EXPECT_TRUE(AccessRules::lineMatches("opt/x", "/opt/x", kHome, false));
    EXPECT_TRUE(AccessRules::lineMatches("RO: /opt/x", "/opt/x", kHome, false));
    EXPECT_FALSE(AccessRules::lineMatches("~/opt/x", "/opt/x", kHome, false));
}

TEST(AccessRulesMatcher, TheLastMatchingLineDecides) {
    const std::string path = "/Users/u/proj/a";
    EXPECT_EQ(AccessRules::rule(path, {}, kHome), std::nullopt);
    // Lines that match nothing give no rule, unlike a line that denies.
    EXPECT_EQ(AccessRules::rule(path, {"node_modules", "RW: ~/other"}, kHome), std::nullopt);
    EXPECT_EQ(AccessRules::rule(path, {"RW: ~/proj/a"}, kHome), AccessRule::readWrite);
    // The later line without a prefix turns the RW rule into a denial, and the RO line after it
    // then wins.
    EXPECT_EQ(AccessRules::rule(path, {"RW: ~/proj/a", "/proj/a"}, kHome), AccessRule::denied);
    EXPECT_EQ(AccessRules::rule(path, {"RW: ~/proj/a", "/proj/a", "RO: ~/proj/a"}, kHome), AccessRule::readOnly);
    // The bare name "a" matches here, so rule applies lines with bare names allowed.
    EXPECT_EQ(AccessRules::rule(path, {"a", "other"}, kHome), AccessRule::denied);
}

TEST(AccessRulesEdit, ValidatesWithTheUserTexts) {
    try {
        // setRule checks the path before it looks at the lines, throwing RuleError with a kind, a
        // user-facing message and the path.
        AccessRules::setRule(AccessRule::readOnly, "/opt/x", {}, kHome);
        FAIL() << "no error";
    } catch (const AccessRules::RuleError& error) {
        EXPECT_EQ(error.kind(), AccessRules::RuleError::Kind::outsideHome);
        EXPECT_STREQ(error.what(), "Only paths inside your home folder can be given a rule: /opt/x");
        EXPECT_EQ(error.path(), "/opt/x");
    }
    try {
        AccessRules::setRule(std::nullopt, kHome, {"x"}, kHome);
        FAIL() << "no error";
    } catch (const AccessRules::RuleError& error) {
        EXPECT_EQ(error.kind(), AccessRules::RuleError::Kind::isHome);
        EXPECT_STREQ(error.what(), "Your home folder itself cannot be given a rule.");
    }
    // "/Users/uv/x" starts with the home's text but is not inside the home, so the check goes by
    // whole path components.
    EXPECT_THROW(AccessRules::validate("/Users/uv/x", kHome), AccessRules::RuleError);
    EXPECT_NO_THROW(AccessRules::validate("/Users/u/x", kHome));
}

TEST(AccessRulesEdit, WritesRuleLinesInTheirFixedForms) {
    // Inside the home, RW and RO use the "~" form, while a denial or no rule at all use the
    // home-relative form with a leading slash; outside the home, the absolute path is kept after
    // the prefix.
    EXPECT_EQ(AccessRules::ruleLine("/Users/u/p/a", AccessRule::readWrite, kHome), "RW: ~/p/a");
    EXPECT_EQ(AccessRules::ruleLine("/Users/u/p/a", AccessRule::readOnly, kHome), "RO: ~/p/a");
    EXPECT_EQ(AccessRules::ruleLine("/Users/u/p/a", AccessRule::denied, kHome), "/p/a");
    EXPECT_EQ(AccessRules::ruleLine("/Users/u/p/a", std::nullopt, kHome), "/p/a");
    EXPECT_EQ(AccessRules::ruleLine("/opt/x", AccessRule::readOnly, kHome), "RO: /opt/x");
}

TEST(AccessRulesEdit, FollowsTheWorkedExampleThroughTheFile) {
    TempHome home;
    const std::string h = home.path();
    home.write(".qvignore", "node_modules\nRW: ~/proj\n");
    auto edit = [&](std::optional<AccessRule> rule, const std::string& relative) {
        AccessRules::writeLines(AccessRules::setRule(rule, h + "/" + relative, AccessRules::readLines(h), h), h);
        return test::readFile(home / ".qvignore");
    };
    const std::string header(AccessRules::addedHeader);
    // The empty last line that readLines returns for the file's final line feed, plus the blank
    // line that setRule puts above the header, give the two blank lines.
    EXPECT_EQ(edit(AccessRule::readOnly, "proj/docs"),
              "node_modules\nRW: ~/proj\n\n\n" + header + "\nRO: ~/proj/docs\n");
    // The header is already present, so the new denial goes at the end, after the empty line read
    // from the file's final line feed.
    EXPECT_EQ(edit(AccessRule::denied, "proj/tmp"),
              "node_modules\nRW: ~/proj\n\n\n" + header + "\nRO: ~/proj/docs\n\n/proj/tmp\n");
    edit(std::nullopt, "proj/docs");
    // Once both added rules are removed, the trailing header and the blank lines go too, and the
    // file returns to its first text.
    EXPECT_EQ(edit(std::nullopt, "proj/tmp"), "node_modules\nRW: ~/proj\n");
    // Denying replaces an earlier opening line of the same path; the blank line read after it stays.
    EXPECT_EQ(edit(AccessRule::denied, "proj"), "node_modules\n\n\n" + header + "\n/proj\n");
    // After that edit, the denial is the last line matching ~/proj.
    EXPECT_EQ(AccessRules::rule(h + "/proj", AccessRules::readLines(h), h), AccessRule::denied);
}

TEST(AccessRulesEdit, RemovingAnUnnamedPathStillDropsTrailingMarkers) {
    const Lines lines = {"a", "", "# added by QV", "  ", "# added by QV, older"};
    // Trailing lines that are blank, whitespace only or begin with the marker text are all dropped
    // (even "# added by QVx"), but dropping stops at any other line, including another comment.
    EXPECT_EQ(AccessRules::setRule(std::nullopt, "/Users/u/none", lines, kHome), Lines{"a"});
    EXPECT_EQ(AccessRules::dropTrailingAdded({"", "# added by QVx", "\t"}), Lines{});
    EXPECT_EQ(AccessRules::dropTrailingAdded({"# comment", ""}), Lines{"# comment"});
    // An existing marker anywhere means no second header; the rule goes at the end.
    EXPECT_EQ(AccessRules::setRule(AccessRule::readWrite, "/Users/u/b", {"# added by QV", "x", ""}, kHome),
              (Lines{"# added by QV", "x", "", "RW: ~/b"}));
    // An empty list gets the header without a blank line above it.
    EXPECT_EQ(AccessRules::setRule(AccessRule::readWrite, "/Users/u/b", {}, kHome),
              (Lines{std::string(AccessRules::addedHeader), "RW: ~/b"}));
}

TEST(AccessRulesFile, ReadsLinesAsStored) {
    TempHome home;
    const std::string h = home.path();
    // A missing file and an empty file both give no lines.
    EXPECT_EQ(AccessRules::readLines(h), Lines{});
    home.write(".qvignore", "");
    EXPECT_EQ(AccessRules::readLines(h), Lines{});
    home.write(".qvignore", "a\nb");
    // A last line without a line feed is kept, a final line feed adds an empty last line, spaces
    // inside a line stay, and the "\r" of each CRLF is removed.
    EXPECT_EQ(AccessRules::readLines(h), (Lines{"a", "b"}));
    home.write(".qvignore", "a\n\n b \n");
    EXPECT_EQ(AccessRules::readLines(h), (Lines{"a", "", " b ", ""}));
    home.write(".qvignore", "RW: ~/a\r\nb\r\n");
    EXPECT_EQ(AccessRules::readLines(h), (Lines{"RW: ~/a", "b", ""}));
    home.write(".qvignore", std::string("a\0b\n", 4) + std::string(100000, 'x'));
    // The NUL byte does not end a line, so the first line holds "a", NUL and "b", and the long run
    // of x's makes the second.
    EXPECT_EQ(AccessRules::readLines(h).size(), 2u);
    home.write(".qvignore", "ok\n\xff\xfe\n");
    // A single invalid byte makes the whole file read as no lines, not just the lines before it.
    EXPECT_EQ(AccessRules::readLines(h), Lines{});
}

TEST(AccessRulesFile, WritesAtomicallyWithAFinalLineBreak) {
    TempHome home;
    const std::string h = home.path();
    // Trailing blank and whitespace-only lines are dropped, inner ones are kept, and the text ends
    // with one line feed.
    AccessRules::writeLines({"a", "", "b", " ", "\t", ""}, h);
    EXPECT_EQ(test::readFile(home / ".qvignore"), "a\n\nb\n");
    // A list of only blank lines still creates the file, empty.
    AccessRules::writeLines({"", "  "}, h);
    EXPECT_TRUE(fs::exists(home / ".qvignore"));
    EXPECT_EQ(test::readFile(home / ".qvignore"), "");
    // A folder that does not exist gives a system_error.
    EXPECT_THROW(AccessRules::writeLines({"a"}, home / "missing-folder"), std::system_error);
}

TEST(AccessRulesFile, SavingALinkedRuleFileWritesItsTarget) {
    TempHome home;
    const std::string h = home.path();
    home.write("dotfiles/qvignore", "old\n");
    fs::create_symlink("dotfiles/qvignore", home / ".qvignore");
    // Saving writes through the link to its target and leaves the link itself in place; the
    // relative link is resolved from the link's own folder.
    AccessRules::writeLines({"new"}, h);
    EXPECT_TRUE(fs::is_symlink(home / ".qvignore"));
    EXPECT_EQ(test::readFile(home / "dotfiles/qvignore"), "new\n");
    // A dangling link names the file to create.
    fs::create_directories(home / "p");
    fs::create_symlink(home / "dotfiles/p-rules", home / "p/.qvignore");
    // The dangling link's absolute target does not exist yet, so saving creates it.
    AccessRules::writeLines({"x"}, home / "p");
    EXPECT_TRUE(fs::is_symlink(home / "p/.qvignore"));
    EXPECT_EQ(test::readFile(home / "dotfiles/p-rules"), "x\n");
}

TEST(AccessRulesFile, NeverReplacesAFileItCannotReadAsText) {
    TempHome home;
    const std::string h = home.path();
    const std::string binary = "keep\n\xff\xfe\x00 me\n";
    home.write(".qvignore", binary);
    // It reads as no lines, so saving an edit would drop everything the user had in it.
    const Lines edited = AccessRules::setRule(AccessRule::readOnly, h + "/x", AccessRules::readLines(h), h);
    // writeLines refuses to replace a file that cannot be read as text, throwing system_error and
    // leaving its bytes untouched.
    EXPECT_THROW(AccessRules::writeLines(edited, h), std::system_error);
    EXPECT_EQ(test::readFile(home / ".qvignore"), binary);
}

TEST(AccessRulesEnums, RoundTripRawTexts) {
    // Every rule survives the round trip through its raw text; raw texts are case-sensitive, so
    // "rw" and "Global" are unknown.
    for (AccessRule rule : allAccessRules) EXPECT_EQ(accessRuleFromRaw(rawValue(rule)), rule);
    EXPECT_EQ(rawValue(AccessRule::denied), "--");
    EXPECT_EQ(accessRuleFromRaw("rw"), std::nullopt);
    EXPECT_EQ(AccessRules::scopeFromRaw("global"), AccessRules::Scope::global);
    EXPECT_EQ(AccessRules::scopeFromRaw(rawValue(AccessRules::Scope::launcher)), AccessRules::Scope::launcher);
    EXPECT_EQ(AccessRules::scopeFromRaw("Global"), std::nullopt);
}

}  // namespace
}  // namespace qv
