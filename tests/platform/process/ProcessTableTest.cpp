/*
 * Covers the process table: parsing one stat line into pid, parent and name, reading the live
 * table to find this process and its parent, and collecting the descendants of a pid from a given
 * table.
 */
#include "platform/process/ProcessTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace qv {
namespace {

TEST(ProcessTableTest, ParsesStatLines) {
    struct Case {
        const char* text;
        std::optional<ProcessEntry> expected;
    };
    // A valid line needs a numeric pid, a parenthesized name and a numeric parent after the state
    // letter; an empty name gives no name at all.
    const std::vector<Case> cases = {
        {"4711 (cat) R 12 4711 12 0 -1", ProcessEntry{4711, 12, "cat"}},
        // The name may hold blanks and parentheses; it ends at the last ")".
        {"9 (a) b (c)) S 1 9 9", ProcessEntry{9, 1, "a) b (c)"}},
        {"1 () S 0 1 1", ProcessEntry{1, 0, std::nullopt}},
        {"", std::nullopt},
        {"12 cat R 1", std::nullopt},
        {"x (cat) R 1", std::nullopt},
        {"12 (cat) R", std::nullopt},
        {"12 (cat) R parent", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseProcessStat(text), expected) << text;
}

TEST(ProcessTableTest, FindsThisProcessAndItsParent) {
    auto table = processTable();
    auto self = std::find_if(table.begin(), table.end(), [](const ProcessEntry& e) { return e.pid == ::getpid(); });
    ASSERT_NE(self, table.end());
    EXPECT_EQ(self->parent, ::getppid());
    EXPECT_EQ(parentProcessID(::getpid()), ::getppid());
    // Pid 0 and negative pids give no parent.
    EXPECT_FALSE(parentProcessID(0));
    EXPECT_FALSE(parentProcessID(-5));
}

TEST(ProcessTableTest, DescendantsVisitTheTreeOnce) {
    const std::vector<ProcessEntry> table = {
        {1, 0, "init"},
        {10, 1, "shell"},
        {11, 10, "make"},
        {12, 11, "cc"},
        {13, 10, "git"},
        {20, 1, "other"},
        // A loop in a stale table must not be followed forever.
        {30, 31, "a"},
        {31, 30, "b"},
    };
    // Sorting makes the comparison independent of the order in which descendants are returned.
    auto pids = [](const std::vector<ProcessEntry>& entries) {
        std::vector<int32_t> result;
        for (const auto& entry : entries) result.push_back(entry.pid);
        std::sort(result.begin(), result.end());
        return result;
    };
    // The subtree of 10 is its children 11 and 13 plus the grandchild 12, while 1 and 20 stay out.
    EXPECT_EQ(pids(descendants(10, table)), (std::vector<int32_t>{11, 12, 13}));
    EXPECT_EQ(pids(descendants(12, table)), std::vector<int32_t>{});
    // 30 and 31 are each other's parent, yet the walk reports only 31, once, and does not add 30
    // when it reaches it again.
    EXPECT_EQ(pids(descendants(30, table)), std::vector<int32_t>{31});
    EXPECT_EQ(pids(descendants(99, table)), std::vector<int32_t>{});
}

}  // namespace
}  // namespace qv
