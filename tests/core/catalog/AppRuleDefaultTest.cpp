/*
 * Tests AppRuleDefault, which adds a default rule block for a known app identifier to the lines of
 * a rule file. For an empty file, adding() writes the file header and an empty line before the
 * block; for a file that already has lines, it writes only the empty line. The block is a "#
 * qv:defaults <id>" marker, two fixed lines, the row's comment and its rules. hasMarker looks for
 * that marker, so calling adding() again on lines that already hold it changes nothing.
 * forBundleID finds a row without regard to case, and all() exposes the whole table.
 */
#include "core/catalog/AppRuleDefault.h"

#include <gtest/gtest.h>

#include <set>

namespace qv {
namespace {

using Lines = std::vector<std::string>;

// The 18 lines for "com.github.githubapp" are 8 header lines, 1 empty line, the marker, 2 fixed
// lines, 4 comment lines and 2 rules. This matches the last table row, which has 4 comment lines
// and 2 rules.
TEST(AppRuleDefaultTest, NewRuleFileGetsHeaderEmptyLineAndBlock) {
    const Lines result = AppRuleDefault::adding({}, "com.github.githubapp");
    ASSERT_EQ(result.size(), 18u);
    EXPECT_EQ(Lines(result.begin(), result.begin() + 8), AppRuleDefault::fileHeader());
    EXPECT_EQ(result[0], "# Rules for this launcher, in .qvignore format.");
    EXPECT_EQ(result[3], "# Paths are relative to your home folder, not to this file: \"work/apple\"");
    EXPECT_EQ(result[8], "");
    EXPECT_EQ(result[9], "# qv:defaults com.github.githubapp");
    EXPECT_EQ(result[10], "# Added by QV for this app. Change or delete the rules as you like, but keep");
    EXPECT_EQ(result[11], "# this comment - it is what stops QV from adding them again.");
    EXPECT_EQ(result[12], "# GitHub Copilot keeps its whole state in a dot directory rather than below");
    EXPECT_EQ(Lines(result.end() - 2, result.end()), (Lines{"RW: ~/.copilot", "RW: ~/.config/github-copilot"}));
}

// Existing lines get only an empty separator and no header: 2 own lines, 1 empty line, 3 lines of
// marker and fixed text, 10 comment lines and 3 rules. An absent, empty or unknown identifier
// returns the input unchanged, and that includes an empty input.
TEST(AppRuleDefaultTest, AddsOnceAndKeepsExistingLines) {
    const Lines own{"RW: ~/work", "secrets"};
    const Lines once = AppRuleDefault::adding(own, "com.openai.chat");
    ASSERT_EQ(once.size(), 2u + 1 + 3 + 10 + 3);
    EXPECT_EQ(Lines(once.begin(), once.begin() + 3), (Lines{"RW: ~/work", "secrets", ""}));
    EXPECT_EQ(AppRuleDefault::adding(once, "com.openai.chat"), once);

    // The user deleted the rules but kept the marker: nothing comes back.
    const Lines kept{"# qv:defaults com.openai.chat"};
    EXPECT_EQ(AppRuleDefault::adding(kept, "com.openai.chat"), kept);

    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>(""),
                                                 std::optional<std::string>("com.example.none")}) {
        EXPECT_EQ(AppRuleDefault::adding(own, id), own);
        EXPECT_EQ(AppRuleDefault::adding({}, id), Lines{});
    }
}

// Spaces and tabs around the line are trimmed before the comparison, but the rest must match
// exactly. A different case, a longer identifier or a missing space after "#" each give false.
TEST(AppRuleDefaultTest, MarkerTestTrimsBlanksButComparesExactly) {
    const struct {
        const char* line;
        const char* id;
        bool found;
    } cases[] = {
        {"# qv:defaults com.trae.app", "com.trae.app", true},
        {" \t# qv:defaults com.trae.app\t ", "com.trae.app", true},
        {"# qv:defaults com.trae.app", "com.TRAE.app", false},
        {"# qv:defaults com.trae.app.other", "com.trae.app", false},
        {"#qv:defaults com.trae.app", "com.trae.app", false},
    };
    for (const auto& [line, id, found] : cases) EXPECT_EQ(AppRuleDefault::hasMarker({"x", line}, id), found) << line;
}

// forBundleID matches the row without regard to case and returns the row's own spelling. The
// marker, however, records the identifier as it was passed. The block sits after "x" and the empty
// line, at index 2.
TEST(AppRuleDefaultTest, LookupIgnoresCaseAndTheMarkerKeepsTheCallersSpelling) {
    const auto row = AppRuleDefault::forBundleID("COM.APPLE.DT.XCODE");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->bundleIDs, Lines{"com.apple.dt.Xcode"});
    const Lines added = AppRuleDefault::adding({"x"}, "COM.APPLE.DT.XCODE");
    EXPECT_EQ(added[2], "# qv:defaults COM.APPLE.DT.XCODE");
    EXPECT_EQ(AppRuleDefault::adding(added, "COM.APPLE.DT.XCODE"), added);
    // Only that exact text stops a second block.
    EXPECT_GT(AppRuleDefault::adding(added, "com.apple.dt.Xcode").size(), added.size());
}

// The table has six rows with fixed counts of comment lines and rules. The first three rows end
// with the same six agent rules and the same closing comment line, and the third row lists 14
// identifiers. The set check fails if any identifier appears in two rows.
TEST(AppRuleDefaultTest, TableRowsShareTheAgentParagraph) {
    const auto& all = AppRuleDefault::all();
    ASSERT_EQ(all.size(), 6u);
    const std::size_t commentLines[] = {10, 12, 11, 9, 10, 4};
    const std::size_t ruleLines[] = {9, 9, 9, 2, 3, 2};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].comment.size(), commentLines[i]) << i;
        EXPECT_EQ(all[i].lines.size(), ruleLines[i]) << i;
    }
    const Lines agentRules{"RW: ~/.agents", "RW: ~/.claude", "RW: ~/.claude.*",
                           "RW: ~/.codex",  "RW: ~/.gemini", "RW: ~/.copilot"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Lines(all[i].lines.end() - 6, all[i].lines.end()), agentRules) << i;
        EXPECT_EQ(all[i].comment.back(), "through, which is why it is a pattern and not a path.");
    }
    EXPECT_EQ(all[2].bundleIDs.size(), 14u);
    // No identifier is in two rows.
    std::set<std::string> seen;
    for (const auto& row : all) {
        for (const auto& id : row.bundleIDs) EXPECT_TRUE(seen.insert(id).second) << id;
    }
}

}  // namespace
}  // namespace qv
