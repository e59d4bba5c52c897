/*
 * Tests build a tree of policy nodes from a Policy's path lists and render it as box-drawn text.
 * `childrenAt` walks a built tree one path component at a time to reach the level a test inspects.
 * The tests cover which list wins when a path appears in two lists, sorting and path cleanup, and
 * empty input.
 */
#include "core/policy/PolicyTree.h"

#include <gtest/gtest.h>

#include "support/TempHome.h"

namespace qv {
namespace {

using Kind = PolicyNode::Kind;

// The nodes below `path` in a built tree, or an empty list when the path is not in the tree.
std::vector<PolicyNode> childrenAt(const std::vector<PolicyNode>& top, const std::string& path) {
    // Starts after the leading slash and grows `running` one component at a time: for "/h/Library"
    // it looks for "/h", then "/h/Library". Where several nodes match, the last one wins. A
    // missing node or a leaf with no children gives an empty list.
    const std::vector<PolicyNode>* level = &top;
    std::string running;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        running += "/" + path.substr(start, slash - start);
        const PolicyNode* next = nullptr;
        for (const PolicyNode& node : *level) {
            if (node.path == running) next = &node;
        }
        if (next == nullptr || !next->children) return {};
        level = &*next->children;
        start = slash + 1;
    }
    return *level;
}

// Users carries no mark because it appears only as a parent, while the home u is itself blocked.
// Branches under a non-last entry are indented with "│   ", and those under the last entry with
// spaces.
TEST(PolicyTreeTest, RendersTheHomeTheProjectAndTheSystemDeniedFolders) {
    test::TempHome root;
    Policy policy;
    policy.home = root.mkdir("Users/u");
    policy.allowedPaths = {root.mkdir("Users/u/proj")};
    policy.systemDeniedPaths = {root.mkdir("Volumes"), root.mkdir("Users/other")};

    const std::string text = PolicyTree::render(childrenAt(PolicyTree::build(policy), root.path()), "");

    EXPECT_EQ(text,
              "├──      Users/\n"
              "│   ├── [--] other/  (blocked)\n"
              "│   └── [--] u/  (blocked)\n"
              "│       └── [rw] proj/  (read-write)\n"
              "└── [--] Volumes/  (blocked)\n");
}

// A path in both the allowed and hidden lists shows as hidden, and read-only plus system-denied
// shows as blocked. Entries from readOnlyFiles get no slash even when absent on disk, as `.zshrc`
// is. Sorting puts dot names first.
TEST(PolicyTreeTest, LaterListsWinAndFilesHaveNoSlash) {
    test::TempHome home;
    Policy policy;
    policy.home = home.path();
    const std::string both = home.mkdir("both");
    const std::string system = home.mkdir("system");
    policy.allowedPaths = {both};
    policy.hiddenPaths = {both};
    policy.readOnlyDirs = {system};
    policy.systemDeniedPaths = {system};
    policy.readOnlyFiles = {home / ".zshrc", home.write(".profile", "x")};

    const std::string text = PolicyTree::render(childrenAt(PolicyTree::build(policy), home.path()), "");

    EXPECT_EQ(text,
              "├── [ro] .profile  (read-only)\n"
              "├── [ro] .zshrc  (read-only)\n"
              "├── [--] both/  (hidden)\n"
              "└── [--] system/  (blocked)\n");
}

// Essential paths only mark Caches, which is already present as a parent of the allowed path; Logs
// gets no node, and the home stays blocked rather than taking an essential mark.
TEST(PolicyTreeTest, EssentialPathsOnlyMarkUnmarkedFoldersAlreadyInTheTree) {
    Policy policy;
    policy.home = "/h";
    policy.allowedPaths = {"/h/Library/Caches/app"};
    policy.essentialPaths = {"/h/Library/Caches", "/h/Library/Logs", "/h"};

    const std::vector<PolicyNode> top = PolicyTree::build(policy);
    const std::vector<PolicyNode> library = childrenAt(top, "/h/Library");

    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].name, "Caches");
    EXPECT_EQ(library[0].kind, Kind::workDir);
    // The home folder keeps its own mark.
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].kind, Kind::blocked);
    EXPECT_EQ(childrenAt(top, "/h")[0].kind, std::nullopt);
}

// "/a//b/" is cleaned to "/a/b"; the hidden entry for the same path then wins and leaves it a
// leaf. "apple" sorts before "Proj", unlike plain byte order.
TEST(PolicyTreeTest, SortsWithoutLetterCaseAndIgnoresDoubledSlashes) {
    Policy policy;
    policy.home = "/h";
    policy.allowedPaths = {"/h/Proj", "/h/apple", "/a//b/"};
    policy.hiddenPaths = {"/a/b"};

    const std::vector<PolicyNode> top = PolicyTree::build(policy);

    ASSERT_EQ(top.size(), 2u);
    const std::vector<PolicyNode> underA = childrenAt(top, "/a");
    ASSERT_EQ(underA.size(), 1u);
    EXPECT_EQ(underA[0].path, "/a/b");
    EXPECT_EQ(underA[0].kind, Kind::hidden);
    EXPECT_FALSE(underA[0].children.has_value());
    const std::vector<PolicyNode> underH = childrenAt(top, "/h");
    ASSERT_EQ(underH.size(), 2u);
    EXPECT_EQ(underH[0].name, "apple");
    EXPECT_EQ(underH[1].name, "Proj");
}

// A default Policy has an empty home and builds no nodes; rendering an empty list ignores the
// prefix.
TEST(PolicyTreeTest, AnEmptyHomeAddsNoNodeAndAnEmptyListRendersNothing) {
    Policy policy;
    EXPECT_TRUE(PolicyTree::build(policy).empty());
    EXPECT_EQ(PolicyTree::render({}, "  "), "");
}

}  // namespace
}  // namespace qv
