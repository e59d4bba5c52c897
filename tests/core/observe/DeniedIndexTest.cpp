/*
 * Tests for the denied-access index helpers. They cover collapsing families of volatile file names
 * into one wildcard record, keying and merging such families, and filing records by path and under
 * each ancestor folder. They also cover counting denials below a folder, filtering process names
 * and matching paths below named entries of a base folder. Each test builds its own records with
 * small helpers that fix a common date base, so first and last times compare by their second
 * offsets alone.
 */
#include "core/observe/DeniedIndex.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Offsets a fixed epoch by n seconds, so test dates order exactly as their n values do.
Date second(int n) { return Date(std::chrono::seconds(1'700'000'000 + n)); }

// Defaults to one read by process "p" at offset zero, so each case spells out only the fields it
// checks.
ObservedAccess access(const std::string& target, const std::string& operation = "file-read-data", int64_t count = 1,
                      std::vector<std::string> processes = {"p"}, int first = 0, int last = 0) {
    return ObservedAccess{operation, target, count, std::move(processes), second(first), second(last)};
}

// Reduces records to their targets, so one assertion checks both which records survive and in what
// order.
std::vector<std::string> targets(const std::vector<ObservedAccess>& records) {
    std::vector<std::string> result;
    for (const auto& record : records) result.push_back(record.target);
    return result;
}

TEST(DeniedIndexTest, CollapsesFamiliesOfFourOrMore) {
    // Four cache-*.tmp names share a folder and an operation; keep.txt has no partner and must
    // pass through unchanged.
    std::vector<ObservedAccess> four = {
        access("/tmp/a/cache-1234.tmp", "file-read-data", 2, {"a"}, 5, 6),
        access("/tmp/a/keep.txt"),
        access("/tmp/a/cache-5678.tmp", "file-read-data", 1, {"b", "a"}, 3, 9),
        access("/tmp/a/cache-9012.tmp", "file-read-data", 1, {"a"}, 4, 4),
        access("/tmp/a/cache-3456.tmp", "file-read-data", 3, {"c"}, 7, 8),
    };
    auto collapsed = collapseVolatileNames(four);
    // The merged family is expected after keep.txt, even though a family member came first in the
    // input.
    ASSERT_EQ(targets(collapsed), (std::vector<std::string>{"/tmp/a/keep.txt", "/tmp/a/cache-*.tmp"}));
    // Merge arithmetic: counts 2+1+1+3 give 7. The processes b,a / a / a / c become the sorted,
    // de-duplicated set a, b, c. First is the earliest start (3) and last the latest end (9).
    EXPECT_EQ(collapsed[1],
              (ObservedAccess{"file-read-data", "/tmp/a/cache-*.tmp", 7, {"a", "b", "c"}, second(3), second(9)}));

    // Keeping only the first four records leaves three cache names, one short of a family, so
    // nothing collapses.
    std::vector<ObservedAccess> three(four.begin(), four.begin() + 4);
    EXPECT_EQ(collapseVolatileNames(three), three);

    // Another operation or another folder never shares a family.
    std::vector<ObservedAccess> mixed = {access("/tmp/a/cache-1234.tmp"), access("/tmp/a/cache-5678.tmp"),
                                         access("/tmp/a/cache-9012.tmp", "file-write-data"),
                                         access("/tmp/b/cache-3456.tmp")};
    // The records split into groups by operation or folder, and no group reaches four, so the
    // input comes back as it was.
    EXPECT_EQ(collapseVolatileNames(mixed), mixed);
}

TEST(DeniedIndexTest, AFolderWithRecordedPathsBelowIsNeverCollapsed) {
    // The four run-* names would form a family, but run-17 is also the folder of a recorded file.
    std::vector<ObservedAccess> records = {access("/x/run-17"), access("/x/run-28"), access("/x/run-39"),
                                           access("/x/run-46"), access("/x/run-17/out.log")};
    EXPECT_EQ(collapseVolatileNames(records), records);
    // Every folder above each recorded target is collected, up to and including the root.
    auto ancestors = deniedAncestorFolders(records);
    EXPECT_TRUE(ancestors.contains("/x/run-17"));
    EXPECT_TRUE(ancestors.contains("/x"));
    EXPECT_TRUE(ancestors.contains("/"));
    // A name that is itself a recorded ancestor gets no key, which keeps that family from ever
    // reaching four.
    EXPECT_FALSE(volatileGroupKey(records[0], ancestors));
    // The key joins operation, folder and generalised name with NUL bytes: 14 + 1 + 2 + 1 + 5 =
    // 23. The explicit length keeps the embedded NULs in the string.
    EXPECT_EQ(volatileGroupKey(records[1], ancestors), std::string("file-read-data\0/x\0run-*", 23));
}

TEST(DeniedIndexTest, GeneralisesVolatileRuns) {
    struct Case {
        const char* name;
        // nullopt marks a name that must get no key at all.
        std::optional<const char*> generalised;
    };
    const std::vector<Case> cases = {
        {"report-2024-05-01.txt", "report-*-*-*.txt"},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "*"},
        {"ABCDEF0123", "ABCDEF*"},
        {"deadbeef01.lock", "*.lock"},
        {"build7", std::nullopt},
        {"notes.txt", std::nullopt},
    };
    for (const auto& [name, generalised] : cases) {
        std::vector<ObservedAccess> family;
        // The same name is placed in four folders /f0 to /f3, so only the name's shape decides the
        // key.
        for (int i = 0; i < 4; ++i) family.push_back(access(std::string("/f") + std::to_string(i) + "/" + name));
        // An empty ancestor set means no folder can block the key here.
        auto key = volatileGroupKey(family[0], {});
        if (!generalised) {
            EXPECT_FALSE(key) << name;
            continue;
        }
        ASSERT_TRUE(key) << name;
        // The merged target keeps the folder of the first family member, /f0.
        EXPECT_EQ(mergeVolatileGroup(family).target, std::string("/f0/") + *generalised) << name;
    }
    // A target without any folder part gets no key, even with a long digit run in it.
    EXPECT_FALSE(volatileGroupKey(access("com.apple.dock-12345678"), {}));
}

TEST(DeniedIndexTest, FilesRecordsUnderPathsAndFolders) {
    // Two path records share /a/b, one is the root and one is a preference domain with no path;
    // the session count is 2.
    DeniedIndex index({access("com.apple.dock", "user-preference-write"), access("/a/b"),
                       access("/a/b", "file-write-data"), access("/")},
                      2);
    EXPECT_EQ(index.sessions, 2);
    ASSERT_EQ(index.withoutPath.size(), 1u);
    EXPECT_EQ(index.withoutPath[0].target, "com.apple.dock");
    ASSERT_EQ(index.byPath.size(), 2u);
    EXPECT_EQ(index.byPath.at("/a/b").size(), 2u);
    EXPECT_EQ(index.byPath.at("/").size(), 1u);
    // Each folder counts /a/b once, though it was denied for two operations; "/" itself adds nothing.
    EXPECT_EQ(index.childNames, (std::unordered_map<std::string, std::set<std::string>>{{"/", {"a"}}, {"/a", {"b"}}}));
    EXPECT_EQ(index.counts, (std::unordered_map<std::string, int64_t>{{"/", 1}, {"/a", 1}}));

    // A single deep path fills childNames for every ancestor, each holding only the one name
    // directly below it.
    DeniedIndex deep({access("/Users/ann/p/a.txt")}, 1);
    EXPECT_EQ(deep.childNames.at("/Users/ann/p"), std::set<std::string>{"a.txt"});
    EXPECT_EQ(deep.childNames.at("/Users/ann"), std::set<std::string>{"p"});
    EXPECT_EQ(deep.childNames.at("/Users"), std::set<std::string>{"ann"});
    EXPECT_EQ(deep.childNames.at("/"), std::set<std::string>{"Users"});
    // One count per ancestor folder: /Users/ann/p, /Users/ann, /Users and /.
    EXPECT_EQ(deep.counts.size(), 4u);
}

TEST(DeniedIndexTest, CountsBelowAFolderLeavingOutASecondOne) {
    // Fields are set by hand here, so count is tested without the constructor's bookkeeping.
    DeniedIndex index;
    index.counts = {{"/Users", 5}, {"/Users/ann", 3}};
    index.byPath["/Users/ann"] = {access("/Users/ann")};
    // Excluding /Users/ann subtracts its own count (3) and its one denied record: 5 − 3 − 1 = 1.
    EXPECT_EQ(index.count("/Users", "/Users/ann"), 1);
    EXPECT_EQ(index.count("/Users", "/Library"), 5);
    // A folder equal to the excluded one is not below it, so nothing is subtracted.
    EXPECT_EQ(index.count("/Users", "/Users"), 5);
    // A folder that already ends in "/" (the root) is its own prefix.
    index.counts["/"] = 6;
    // Root: 6 minus the count of /Users (5) leaves 1, because /Users has no record of its own in
    // byPath.
    EXPECT_EQ(index.count("/", "/Users"), 1);
    // /Usersann shares only text with /Users, not a path component, so it is not excluded.
    EXPECT_EQ(index.count("/Users", "/Usersann"), 5);
    // A folder without a count yields 0.
    EXPECT_EQ(index.count("/nowhere", "/nowhere/x"), 0);
    index.counts["/Users"] = 2;
    // 2 − 3 − 1 would be negative; the expected result is 0.
    EXPECT_EQ(index.count("/Users", "/Users/ann"), 0);
}

TEST(DeniedIndexTest, OtherProcessesLeaveOutTheAppAndItsHelpers) {
    std::vector<ObservedAccess> records = {access("/a", "file-read-data", 1, {"Editor", "Editor Helper (Renderer)"}),
                                           access("/b", "file-read-data", 1, {"git", "Editor", "EditorX"})};
    // The app name matches case-insensitively, either as the whole name or followed by a space.
    // EditorX is kept, and the first-seen order is preserved.
    EXPECT_EQ(otherProcesses(records, std::string("editor")), (std::vector<std::string>{"git", "EditorX"}));
    EXPECT_EQ(otherProcesses(records, std::nullopt),
              (std::vector<std::string>{"Editor", "Editor Helper (Renderer)", "git", "EditorX"}));
    // Case folding also has to cover letters beyond ASCII.
    EXPECT_EQ(otherProcesses({access("/c", "op", 1, {"ÉDITEUR", "x"})}, std::string("éditeur")),
              std::vector<std::string>{"x"});
}

TEST(DeniedIndexTest, AtOrBelowNamedEntriesOfABase) {
    const std::vector<std::string> stores = {".ssh", ".aws", "Library/Keychains"};
    EXPECT_TRUE(isAtOrBelow("/Users/ann/.ssh", stores, "/Users/ann"));
    EXPECT_TRUE(isAtOrBelow("/Users/ann/.aws/credentials", stores, "/Users/ann"));
    EXPECT_TRUE(isAtOrBelow("/Users/ann/Library/Keychains/login.db", stores, "/Users/ann"));
    // .sshd shares a prefix with .ssh but is another entry, so it does not match.
    EXPECT_FALSE(isAtOrBelow("/Users/ann/.sshd", stores, "/Users/ann"));
    // The base itself is not at or below any of its entries.
    EXPECT_FALSE(isAtOrBelow("/Users/ann", stores, "/Users/ann"));
    EXPECT_FALSE(isAtOrBelow("/Users/ann/.ssh", {}, "/Users/ann"));
}

}  // namespace
}  // namespace qv
