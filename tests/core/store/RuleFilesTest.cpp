/*
 * Tests the rule-file functions. readRuleLines splits a file into lines, and writeRuleLines writes
 * lines back or removes a file left empty. writeRules uses a per-path cache of the lines last read
 * or written to tell a caller's change from an edit made outside. Each writing test checks the
 * returned lines, the file text and the cache, because writeRules returns the lines it kept and
 * updates the cache only after a successful write.
 */
#include "core/store/Launcher.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(RuleFilesTest, ReadingSplitsAtLineFeedsAndDropsOneFinalEmptyPiece) {
    test::TempHome home;
    // Only "\n" ends a line: a "\r" before it is dropped, but a lone "\r" stays in the text. Only
    // one final empty piece is dropped, so "a\n\n" gives {"a", ""}, "\n" gives {""}, and "" gives
    // no lines.
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"a\nb\n", {"a", "b"}},     {"a\n\n", {"a", ""}},   {"a\nb", {"a", "b"}},     {"\n", {""}}, {"", {}},
        {"a\r\nb\r\n", {"a", "b"}}, {"a\rb\r", {"a\rb\r"}}, {"Café ✓\n", {"Café ✓"}},
    };
    for (const auto& [text, lines] : cases) {
        const std::string path = home.write("qvignore", text);
        EXPECT_EQ(Launcher::readRuleLines(path), lines) << testing::PrintToString(text);
    }
    // A missing file gives nullopt, which is not the same as an empty list.
    EXPECT_EQ(Launcher::readRuleLines(home / "missing"), std::nullopt);
    home.write("bad", std::string("RW: ~/x\n\xc3\x28\n"));
    // One line that cannot be read rejects the whole file, even though the first line is fine.
    EXPECT_EQ(Launcher::readRuleLines(home / "bad"), std::nullopt);
}

TEST(RuleFilesTest, WritingDropsTrailingBlankLinesAndRemovesAnEmptyFile) {
    test::TempHome home;
    const std::string path = home / "qvignore";
    // Trailing lines that are empty or only whitespace are dropped, and each kept line ends with
    // "\n".
    Launcher::writeRuleLines({"a", "b", "  ", "\t", ""}, path);
    EXPECT_EQ(test::readFile(path), "a\nb\n");
    // Blank lines at the start or in the middle are kept.
    Launcher::writeRuleLines({"", "x", "", "y"}, path);
    EXPECT_EQ(test::readFile(path), "\nx\n\ny\n");
    // When every line is blank, the file is removed instead of being written empty.
    Launcher::writeRuleLines({" ", ""}, path);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_NO_THROW(Launcher::writeRuleLines({}, path));  // removing what is not there is fine
    // A missing parent folder is not created, so the write throws.
    EXPECT_THROW(Launcher::writeRuleLines({"a"}, home / "no/folder/qvignore"), std::system_error);
}

TEST(RuleFilesTest, OutsideEditIsKeptWhenTheCallerBringsNoChange) {
    test::TempHome home;
    test::storeLauncher(home, "id1", test::makeConfig("Work"));
    const std::string path = home.write(".qv/launchers/id1/qvignore", "a\n");
    ASSERT_EQ(Launcher::load("id1", home.path())->config.rules, Lines{"a"});

    home.write(".qv/launchers/id1/qvignore", "b\n");
    // The caller's {"a"} equals the cached lines, so the caller changed nothing. The outside edit
    // b is kept on disk, returned and cached.
    EXPECT_EQ(Launcher::writeRules({"a"}, "id1", home.path()), Lines{"b"});
    EXPECT_EQ(test::readFile(path), "b\n");
    EXPECT_EQ(Launcher::cachedRuleLines(path), Lines{"b"});

    // Having adopted b, a caller that now brings c writes it.
    EXPECT_EQ(Launcher::writeRules({"c", ""}, "id1", home.path()), Lines{"c"});
    EXPECT_EQ(test::readFile(path), "c\n");
    EXPECT_EQ(Launcher::cachedRuleLines(path), Lines{"c"});
}

TEST(RuleFilesTest, ChangedLinesAreWrittenOverAnOutsideEdit) {
    test::TempHome home;
    test::storeLauncher(home, "id1", test::makeConfig("Work"));
    const std::string path = home.write(".qv/launchers/id1/qvignore", "a\n");
    Launcher::load("id1", home.path());
    home.write(".qv/launchers/id1/qvignore", "b\n");
    // The caller's c differs from the cached a, so it counts as a change and replaces the outside
    // edit b.
    EXPECT_EQ(Launcher::writeRules({"c"}, "id1", home.path()), Lines{"c"});
    EXPECT_EQ(test::readFile(path), "c\n");
}

TEST(RuleFilesTest, CacheKeepsTheFirstLinesSeen) {
    // The folder does not exist, so only the cache is involved.
    const std::string path = "/nonexistent/cache-test/qvignore";
    EXPECT_EQ(Launcher::cachedRuleLines(path), std::nullopt);
    // Caching a missing file records an empty list, and a later cacheRuleLines for the same path
    // does not replace the first entry.
    Launcher::cacheRuleLines(std::nullopt, path);
    EXPECT_EQ(Launcher::cachedRuleLines(path), Lines{});
    Launcher::cacheRuleLines(Lines{"later"}, path);
    EXPECT_EQ(Launcher::cachedRuleLines(path), Lines{});
}

TEST(RuleFilesTest, FailedWriteLeavesTheCacheAsItWas) {
    test::TempHome home;
    // No store folder: the rule file cannot be written.
    EXPECT_THROW(Launcher::writeRules({"a"}, "gone", home.path()), std::system_error);
    // The failed write leaves no cache entry behind.
    EXPECT_EQ(Launcher::cachedRuleLines(Launcher::rulesURL("gone", home.path())), std::nullopt);
}

}  // namespace
}  // namespace qv
