/*
 * Tests reading rule files into cleaned lines, detecting a line that closes a folder, checking
 * that a linked rule file resolves inside its folder, splitting home-relative entries, and parsing
 * the access prefix of a line.
 */
#include "core/policy/RuleFiles.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/TempHome.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::TempHome;

TEST(RuleFileReading, SplitsAtEveryLineBreakAndCleans) {
    TempHome home;
    struct Case {
        std::string content;
        Lines lines;
    };
    // The multibyte sequences in the third case also break lines, and those in the fourth are
    // trimmed as whitespace. "#" starts a comment only at the start of a trimmed line, NUL bytes
    // are kept, a very long line stays whole, and one invalid byte sequence discards the whole
    // file, valid lines included.
    const std::vector<Case> cases = {
        {"a\nb", {"a", "b"}},
        {"  a \t\n\n# c\n  # d\nRW: ~/x \n", {"a", "RW: ~/x"}},
        {"a\r\nb\rc\vd\fe\xC2\x85"
         "f\xE2\x80\xA8g\xE2\x80\xA9h",
         {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {"\xE3\x80\x80x\xC2\xA0\n", {"x"}},
        {"a # not a comment", {"a # not a comment"}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"ok\n\xC3(\n", {}},
        {"", {}},
        {std::string(300000, 'y') + "\nz", {std::string(300000, 'y'), "z"}},
    };
    for (const Case& c : cases) {
        const std::string path = home.write(".qvignore", c.content);
        // Only the first 40 characters go into the failure message, which keeps the
        // 300000-character case readable.
        EXPECT_EQ(readRuleFile(path), c.lines) << ::testing::PrintToString(c.content.substr(0, 40));
    }
    EXPECT_EQ(readRuleFile(home / "missing"), Lines{});
    // A missing path and a directory both read as no lines.
    EXPECT_EQ(readRuleFile(home.path()), Lines{});
    // The same trimming and dropping applies to lines that were split already; a lone "\r\n"
    // counts as blank.
    EXPECT_EQ(cleanRuleLines({" a\n", "\t#x", "\r\n", "b"}), (Lines{"a", "b"}));
}

TEST(RuleFileReading, ClosesAFolderOnlyWithALoneSlashOrDot) {
    TempHome home;
    struct Case {
        std::string content;
        bool closes;
    };
    // A closing line may sit anywhere in the file, but it must be exactly "/" or "." after
    // trimming. A trailing comment, a doubled slash or "./" do not count, and a commented "/" is
    // dropped before the check.
    const std::vector<Case> cases = {
        {"/", true},
        {"  /  \n", true},
        {"build\n.\nother", true},
        {"/ # comment", false},
        {"//", false},
        {"./", false},
        {"# /", false},
        {"", false},
    };
    for (const Case& c : cases) {
        home.write("p/.qvignore", c.content);
        EXPECT_EQ(ruleFileClosesFolder(home / "p"), c.closes) << "'" << c.content << "'";
    }
    EXPECT_FALSE(ruleFileClosesFolder(home / "missing"));
}

// The relative link to ../sub/rules resolves inside p and passes, while the link to the key
// outside p fails. A real file also fails when checked against a subfolder it does not sit in.
TEST(RuleFileReading, UsesOnlyRuleFilesThatResolveInsideTheScannedFolder) {
    TempHome home;
    home.write("p/.qvignore", "x");
    home.write("p/sub/rules", "x");
    home.write(".ssh/id_ed25519", "secret");
    home.mkdir("p/planted");
    home.mkdir("p/linked");
    fs::create_symlink(home / ".ssh/id_ed25519", home / "p/planted/.qvignore");
    fs::create_symlink("../sub/rules", home / "p/linked/.qvignore");
    EXPECT_TRUE(ruleFileInside(home / "p/.qvignore", home / "p"));
    EXPECT_TRUE(ruleFileInside(home / "p/linked/.qvignore", home / "p"));
    EXPECT_FALSE(ruleFileInside(home / "p/planted/.qvignore", home / "p"));
    EXPECT_FALSE(ruleFileInside(home / "p/.qvignore", home / "p/sub"));
}

TEST(RuleFileLines, SplitsHomeRelativeTexts) {
    // Only "~/" followed by something goes into homeRelative, with the prefix and a trailing slash
    // removed. Bare "~/", "~//", absolute, plain and "~x" texts go to `other` in their original
    // order.
    const HomeRelativeSplit split = splitHomeRelative({"~/x/", "~/", "/x", "x", "~//", "~/a/b", "~x"});
    EXPECT_EQ(split.homeRelative, (Lines{"x", "a/b"}));
    EXPECT_EQ(split.other, (Lines{"~/", "/x", "x", "~//", "~x"}));
}

TEST(RuleFileLines, ParsesTheAccessPrefix) {
    struct Case {
        std::string line;
        std::optional<std::pair<AccessRule, std::string>> parsed;
    };
    // The prefix letters ignore case and the colon must follow them directly. Spaces after the
    // colon are skipped, and the rest is kept as written, colons included. An empty or blank rest,
    // a space before the colon, an unknown prefix or a leading space all give no result.
    const std::vector<Case> cases = {
        {"Ro:  ~/x", std::make_pair(AccessRule::readOnly, std::string("~/x"))},
        {"rw:~/a", std::make_pair(AccessRule::readWrite, std::string("~/a"))},
        {"RW: a:b", std::make_pair(AccessRule::readWrite, std::string("a:b"))},
        {"RW:", std::nullopt},
        {"RW: \t", std::nullopt},
        {"RW : ~/a", std::nullopt},
        {"RX: ~/a", std::nullopt},
        {" RW: ~/a", std::nullopt},
        {"~/a", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseAccessPrefix(c.line), c.parsed) << c.line;
}

}  // namespace
}  // namespace qv
