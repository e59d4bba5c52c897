/*
 * Tests for the table of non-file denied operations. They check how records are grouped by
 * operation and how the groups are ordered. They also check each operation's rank, section title,
 * column header and explanation text. Operations absent from the table share the last rank, their
 * own name as title and a generic explanation. Matching is case-sensitive, so "Mach-Lookup" is
 * treated as unknown.
 */
#include "core/observe/DeniedOperation.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Only operation and target matter here; count, process and dates are fixed.
ObservedAccess record(const std::string& operation, const std::string& target) {
    return ObservedAccess{operation, target, 1, {"app"}, {}, {}};
}

// Reduces groups to their operation names, so one assertion checks the group order.
std::vector<std::string> operations(const std::vector<DeniedOperation::Group>& groups) {
    std::vector<std::string> result;
    for (const auto& group : groups) result.push_back(group.operation);
    return result;
}

TEST(DeniedOperationTest, GroupsComeInTheTablesOrder) {
    auto groups = DeniedOperation::groups({
        record("zeta-op", "z"),
        record("system-sched", "self"),
        record("mach-lookup", "com.apple.a"),
        record("mach-issue-extension", "x"),
        record("alpha-op", "a"),
        record("user-preference-write", "com.apple.dock"),
        record("file-issue-extension", "y"),
        record("mach-lookup", "com.apple.b"),
        record("Mach-Lookup", "c"),
        record("generic-issue-extension", "g"),
        record("appleevent-send", "com.apple.finder"),
        record("authorization-right-obtain", "system.install"),
    });
    // Groups are sorted by rank, then by operation name in byte order. The three extension
    // operations (rank 4) come out alphabetically, and the unknown ones (rank 6) put "Mach-Lookup"
    // before lowercase names.
    EXPECT_EQ(operations(groups),
              (std::vector<std::string>{"user-preference-write", "authorization-right-obtain", "appleevent-send",
                                        "mach-lookup", "file-issue-extension", "generic-issue-extension",
                                        "mach-issue-extension", "system-sched", "Mach-Lookup", "alpha-op", "zeta-op"}));
    // Within a group, records keep their input order: com.apple.a stays before com.apple.b.
    ASSERT_EQ(groups[3].accesses.size(), 2u);
    EXPECT_EQ(groups[3].accesses[0].target, "com.apple.a");
    EXPECT_EQ(groups[3].accesses[1].target, "com.apple.b");
    // No records, no groups.
    EXPECT_TRUE(DeniedOperation::groups({}).empty());
}

TEST(DeniedOperationTest, TitlesHeadersAndExplanations) {
    struct Row {
        const char* operation;
        int order;
        const char* title;
        const char* header;
    };
    const std::vector<Row> rows = {
        {"user-preference-write", 0, "Settings the app wanted to save", "Preference domain"},
        {"authorization-right-obtain", 1, "Administrator rights the app asked for", "Right"},
        {"appleevent-send", 2, "Other apps it wanted to control", "App"},
        {"mach-lookup", 3, "System services it wanted to reach", "Service"},
        {"mach-issue-extension", 4, "Permissions it wanted to pass to a helper", "Extension"},
        {"generic-issue-extension", 4, "Permissions it wanted to pass to a helper", "Extension"},
        {"file-issue-extension", 4, "Permissions it wanted to pass to a helper", "Extension"},
        {"system-sched", 5, "Process scheduling", "Target"},
        {"Mach-Lookup", 6, "Mach-Lookup", "Target"},
        {"network-outbound", 6, "network-outbound", "Target"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DeniedOperation::order(row.operation), row.order) << row.operation;
        EXPECT_EQ(DeniedOperation::title(row.operation), row.title) << row.operation;
        EXPECT_EQ(DeniedOperation::targetHeader(row.operation), row.header) << row.operation;
    }

    // Explanations are compared as whole fixed texts, so any wording change must be made here too.
    EXPECT_EQ(DeniedOperation::explanation("user-preference-write"),
              "The app tried to save a setting through macOS rather than into a file of its own. Its own settings are "
              "open to it, so a line naming the app itself means an older session - this was refused for every app "
              "until QV 0.9.4. A domain belonging to something else is the app reaching into another app's settings, "
              "which stays refused.");
    EXPECT_EQ(DeniedOperation::explanation("authorization-right-obtain"),
              "The app asked macOS for a right that needs an administrator - usually to install a background helper "
              "that updates it. Such a helper runs outside this sandbox, so the refusal is the protection working. "
              "The app normally carries on without it.");
    EXPECT_EQ(DeniedOperation::explanation("appleevent-send"),
              "The app tried to control another app by script. That app runs outside this sandbox, so anything done "
              "through it happens without protection.");
    EXPECT_EQ(DeniedOperation::explanation("mach-lookup"),
              "A system service the app wanted to talk to. Most of these are open already; one that turns up here was "
              "closed for a reason or does not exist on this Mac.");
    const std::string extension =
        "The app wanted to hand one of its own permissions to a helper process it started. Browsers and anything "
        "built on web views do this constantly, and are built to cope when it fails - these lines are usually noise.";
    // All three extension operations must give exactly the same text.
    for (const char* operation : {"mach-issue-extension", "generic-issue-extension", "file-issue-extension"}) {
        EXPECT_EQ(DeniedOperation::explanation(operation), extension) << operation;
    }
    EXPECT_EQ(DeniedOperation::explanation("system-sched"),
              "The app wanted to change how often a process of its own is scheduled. Harmless, and allowed since QV "
              "1.0 - lines here are from an older session.");
    // An unknown operation and a known one spelt with other capitals both fall back to the generic
    // text.
    for (const char* operation : {"alpha-op", "Mach-Lookup"}) {
        EXPECT_EQ(DeniedOperation::explanation(operation),
                  "This is not a file, so no rule can open it. It is recorded because an app that misbehaves often "
                  "does so on one of these rather than on a missing folder.")
            << operation;
    }
}

}  // namespace
}  // namespace qv
