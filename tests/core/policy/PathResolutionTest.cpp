/*
 * Checks the path helpers the policy builder rests on, against real links made in a temporary home
 * folder. resolvedPath follows a link only when its target exists. pathExists counts a dangling
 * link and the empty string as absent. isOpened compares a path with an opened list both as
 * written and as resolved. staysInside refuses any path that reaches its target through a link,
 * and parentFolder drops the last component by text alone.
 */
#include "core/policy/PathResolution.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempHome.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(PathResolutionTest, ResolvesExistingLinksAndKeepsMissingPathsAsWritten) {
    test::TempHome home;
    const std::string real = home.mkdir("real");
    fs::create_directory_symlink(real, home / "link");
    // The link points at a name that is never created, so it has no target to resolve.
    fs::create_symlink(home / "nowhere", home / "dangling");

    EXPECT_EQ(resolvedPath(home / "link"), real);
    // A missing tail below an existing link comes back exactly as written, link included, rather
    // than with the link's target put in its place.
    EXPECT_EQ(resolvedPath(home / "link/missing"), home / "link/missing");
    EXPECT_EQ(resolvedPath(home / "dangling"), home / "dangling");
    EXPECT_TRUE(pathExists(home / "link"));
    EXPECT_FALSE(pathExists(home / "dangling"));
    EXPECT_FALSE(pathExists(""));

    EXPECT_TRUE(isOpened(home / "link", {real}));
    // isOpened accepts the link whether the list holds its resolved target or the link text
    // itself.
    EXPECT_TRUE(isOpened(home / "link", {home / "link"}));
    // A folder below the link's target does not open the link, so matching only goes from the
    // opened entry downwards.
    EXPECT_FALSE(isOpened(home / "link", {home / "real/sub"}));
}

TEST(PathResolutionTest, StaysInsideOnlyWithoutALinkOnTheWay) {
    test::TempHome home;
    test::TempHome elsewhere;
    home.mkdir("proj/src");
    fs::create_directory_symlink(elsewhere.path(), home / "proj/out");
    fs::create_directory_symlink(home / "proj/src", home / "proj/alias");

    EXPECT_TRUE(staysInside(home.path(), home.path()));
    EXPECT_TRUE(staysInside(home / "proj/src", home.path()));
    EXPECT_TRUE(staysInside(home / "proj/new-file", home.path()));
    EXPECT_FALSE(staysInside(home / "proj/out", home.path()));
    // The alias lands inside home and still fails, so any link on the way counts, not only one
    // that leads out.
    EXPECT_FALSE(staysInside(home / "proj/alias", home.path()));
    // Shares home's text as a prefix but is a sibling, so containment is checked on whole
    // components.
    EXPECT_FALSE(staysInside(home.path() + "-old/x", home.path()));
    EXPECT_FALSE(staysInside(elsewhere.path(), home.path()));
}

TEST(PathResolutionTest, ParentFolderDropsTheLastComponent) {
    EXPECT_EQ(parentFolder("/a/b/c"), "/a/b");
    // The trailing slash is not an empty last component: "/a/b/" loses "b", giving "/a".
    EXPECT_EQ(parentFolder("/a/b/"), "/a");
    EXPECT_EQ(parentFolder("/a"), "/");
    // A bare relative name has no folder above it and yields the empty string.
    EXPECT_EQ(parentFolder("a"), "");
}

}  // namespace
}  // namespace qv
