/*
 * Checks the static path tables for the two platforms. It covers shape rules shared by both
 * tables, fixed contents of the macOS table, and that the Linux home and volume prefixes include
 * every macOS one. It also checks that current() is the Linux table here. Finally it covers how
 * the runtime folder is read from XDG_RUNTIME_DIR, and how that folder extends the scratch list
 * and yields credential sockets, which the Linux table alone does.
 */
#include "platform/paths/PlatformPaths.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace qv {
namespace {

using Strings = std::vector<std::string>;

TEST(PlatformPathsTest, EveryTableHoldsAbsolutePathsWithoutTrailingSlashAndPrefixesEndingInSlash) {
    for (const PlatformPaths* table : {&PlatformPaths::macOS(), &PlatformPaths::linux()}) {
        Strings absolute = table->systemRoots;
        absolute.insert(absolute.end(), table->scratchFolders.begin(), table->scratchFolders.end());
        absolute.insert(absolute.end(), table->systemKeychain.begin(), table->systemKeychain.end());
        absolute.insert(absolute.end(), table->removableVolumes.begin(), table->removableVolumes.end());
        absolute.push_back(table->userHomesFolder);
        absolute.push_back(table->defaultWorkingFolder);
        for (const auto& path : absolute) {
            EXPECT_TRUE(path.starts_with('/')) << path;
            // A lone "/" passes, because only paths longer than one character are checked for a
            // trailing slash.
            EXPECT_FALSE(path.size() > 1 && path.ends_with('/')) << path;
        }
        for (const auto& relative : table->extraCredentialStores) EXPECT_FALSE(relative.starts_with('/')) << relative;
        for (const auto& prefix : table->homePathPrefixes) EXPECT_TRUE(prefix.ends_with('/')) << prefix;
        for (const auto& prefix : table->volumePathPrefixes) EXPECT_TRUE(prefix.ends_with('/')) << prefix;
    }
}

TEST(PlatformPathsTest, MacTableKeepsTheOriginalOrderOfTheSystemLists) {
    const auto& mac = PlatformPaths::macOS();
    // Only the count and both ends are pinned, so a change at either end or in the length shows up
    // here.
    ASSERT_EQ(mac.systemRoots.size(), 10u);
    EXPECT_EQ(mac.systemRoots.front(), "/System");
    EXPECT_EQ(mac.systemRoots.back(), "/nix");
    EXPECT_EQ(mac.scratchFolders, (Strings{"/private/var/folders", "/private/tmp", "/dev"}));
    EXPECT_EQ(mac.systemKeychain, (Strings{"/Library/Keychains"}));
    EXPECT_EQ(mac.sharedFolderName, "Shared");
}

TEST(PlatformPathsTest, LinuxPersonalPrefixesCoverTheMacShapesToo) {
    const auto& linux = PlatformPaths::linux();
    for (const auto& prefix : PlatformPaths::macOS().homePathPrefixes)
        EXPECT_NE(std::find(linux.homePathPrefixes.begin(), linux.homePathPrefixes.end(), prefix),
                  linux.homePathPrefixes.end());
    for (const auto& prefix : PlatformPaths::macOS().volumePathPrefixes)
        EXPECT_NE(std::find(linux.volumePathPrefixes.begin(), linux.volumePathPrefixes.end(), prefix),
                  linux.volumePathPrefixes.end());
    // This compares addresses rather than contents, so current() must return the very same Linux
    // table object.
    EXPECT_EQ(&PlatformPaths::current(), &linux);
}

TEST(PlatformPathsTest, RuntimeFolderComesFromTheEnvironmentOnlyWhenAbsolute) {
    struct Case {
        const char* value;
        std::optional<std::string> expected;
    };
    // Unset, empty and relative values give nothing, "/" alone is refused too, and trailing
    // slashes are trimmed from an accepted value.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"run/user/1000", std::nullopt},
        {"/", std::nullopt},
        {"/run/user/1000", "/run/user/1000"},
        {"/run/user/1000//", "/run/user/1000"},
    };
    for (const auto& c : cases) {
        // The variable is set, or unset for nullptr, only for the current iteration.
        test::ScopedEnv env("XDG_RUNTIME_DIR", c.value);
        EXPECT_EQ(PlatformPaths::runtimeFolder(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST(PlatformPathsTest, RuntimeFolderJoinsScratchAndNamesItsCredentialSocketsOnLinuxOnly) {
    const std::optional<std::string> runtime = "/run/user/1000";
    const auto& linux = PlatformPaths::linux();
    // The runtime folder is appended after the fixed scratch folders, and the four credential
    // sockets are names joined under it in a fixed order.
    EXPECT_EQ(linux.scratchFoldersWith(runtime), (Strings{"/tmp", "/var/tmp", "/dev", "/run/user/1000"}));
    EXPECT_EQ(linux.scratchFoldersWith(std::nullopt), (Strings{"/tmp", "/var/tmp", "/dev"}));
    EXPECT_EQ(linux.credentialSockets(runtime),
              (Strings{"/run/user/1000/bus", "/run/user/1000/keyring", "/run/user/1000/gnupg", "/run/user/1000/gcr"}));
    EXPECT_TRUE(linux.credentialSockets(std::nullopt).empty());

    const auto& mac = PlatformPaths::macOS();
    // The macOS table ignores the runtime folder in both calls.
    EXPECT_EQ(mac.scratchFoldersWith(runtime), mac.scratchFolders);
    EXPECT_TRUE(mac.credentialSockets(runtime).empty());
}

}  // namespace
}  // namespace qv
