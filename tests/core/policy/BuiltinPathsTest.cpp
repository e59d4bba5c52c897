/*
 * Checks the built-in path lists a policy starts from: folders beside the user's home and
 * removable volumes that are denied, credential stores inside tool folders per platform, the three
 * kinds of override warnings, and the launcher-store folders and startup files that become
 * read-only. Tests that touch the disk build a TempHome and point a copied PlatformPaths table
 * into it, so no real home or volume is read.
 */
#include "core/policy/BuiltinPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempHome.h"

namespace qv::PolicyBuilder {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The home is homes/me; homes/ann is another user, homes/alias links to it, homes/Shared is the
// shared folder, and homes/notes.txt is a plain file that must not be listed.
TEST(BuiltinPathsTest, OtherUsersFoldersAndVolumesAreSystemDenied) {
    test::TempHome root;
    const std::string home = root.mkdir("homes/me");
    root.mkdir("homes/ann");
    root.mkdir("homes/Shared");
    root.write("homes/notes.txt", "");
    fs::create_directory_symlink(root / "homes/ann", root / "homes/alias");
    root.mkdir("media");
    PlatformPaths platform = PlatformPaths::macOS();
    platform.userHomesFolder = root / "homes";
    // Of the two volumes only media exists, so missing must not appear in the result.
    platform.removableVolumes = {root / "media", root / "missing"};

    std::vector<std::string> denied = systemDeniedPaths(home, platform);
    // The volume comes first and stays in place; only the order of the folders after it is left
    // open, so just that tail is sorted.
    std::sort(denied.begin() + 1, denied.end());
    EXPECT_THAT(denied, ElementsAre(root / "media", root / "homes/alias", root / "homes/ann"));

    platform.sharedFolderName = std::nullopt;
    // Without a shared-folder name, homes/Shared counts as one more user's folder, which gives
    // four entries.
    EXPECT_EQ(systemDeniedPaths(home, platform).size(), 4u);
}

TEST(BuiltinPathsTest, CredentialStoresInsideToolFoldersFollowThePlatform) {
    // With the flag off even the Linux table yields nothing; with it on, Linux adds the keyring
    // and browser folders to the two entries macOS has.
    EXPECT_THAT(credentialStoresInToolFolders(false, PlatformPaths::linux()), IsEmpty());
    EXPECT_THAT(credentialStoresInToolFolders(true, PlatformPaths::macOS()),
                ElementsAre(".config/gcloud", ".config/gh"));
    EXPECT_THAT(credentialStoresInToolFolders(true, PlatformPaths::linux()),
                ElementsAre(".config/gcloud", ".config/gh", ".local/share/keyrings", ".config/google-chrome",
                            ".config/chromium", ".config/BraveSoftware"));
    EXPECT_EQ(BuiltinPaths::credentialStores(PlatformPaths::macOS()).size(), 13u);
}

TEST(BuiltinPathsTest, WarningsNameTheRulesTheProfileOverrides) {
    const std::string h = "/Users/u";
    // Only rules that land on write-protected paths are named: ~/.qv itself and the entries below
    // ~/Library/Logs/qv and ~/bin are not, while ~/bin is reported because the third argument
    // lists it.
    EXPECT_THAT(unwritableOverrides(h,
                                    {"/Users/u/p/.qvignore", "/Users/u/.qv", "/Users/u/.qv/launchers/x",
                                     "/Users/u/Applications/qv-debug", "/Users/u/Library/Logs/qv",
                                     "/Users/u/Library/Logs/qv/app", "/Users/u/bin", "/Users/u/bin/tool"},
                                    {"/Users/u/bin"}),
                ElementsAre("/Users/u/p/.qvignore", "/Users/u/.qv/launchers/x", "/Users/u/Applications/qv-debug",
                            "/Users/u/Library/Logs/qv", "/Users/u/bin"));
    // /Volumesx shares a prefix with /Volumes but is not below it, so it is not reported; matches
    // from the first list come before those from the second.
    EXPECT_THAT(ineffectiveOverrides({"/Volumes/b", "/Volumesx", "/Users/o"}, {"/Volumes/c", "/Users/o/a"},
                                     {"/Volumes", "/Users/o"}),
                ElementsAre("/Volumes/b", "/Users/o", "/Users/o/a", "/Volumes/c"));
    // ~/.zshrc.local is not a startup file; the output order differs from the input order, so the
    // test pins it.
    EXPECT_THAT(dangerousOverrides(h, {"/Users/u/.profile", "/Users/u/.zshrc", "/Users/u/.zshrc.local"}),
                ElementsAre("/Users/u/.zshrc", "/Users/u/.profile"));
}

TEST(BuiltinPathsTest, TheLauncherStoreIsReadOnlyWhenARuleOpensItOrAFolderAbove) {
    test::TempHome home;
    home.mkdir(".qv/launchers");
    std::set<std::string> readOnly;
    // ~/.q is a string prefix of ~/.qv but not a folder above it, so the store is not protected.
    protectStoreFolders(home.path(), {home / ".q"}, readOnly);
    EXPECT_THAT(readOnly, IsEmpty());
    protectStoreFolders(home.path(), {home.path()}, readOnly);
    EXPECT_THAT(readOnly, ElementsAre(home / ".qv/launchers"));
}

TEST(BuiltinPathsTest, StartupAndConfigurationFilesAreReadOnlyUnlessOpened) {
    test::TempHome home;
    home.write(".zshrc", ". ~/.config/env.sh\nsource ~/dotfiles/aliases\n");
    home.write(".config/env.sh", "");
    home.write("dotfiles/aliases", "");
    const std::vector<std::string> files = readOnlyFiles(home.path(), {home / ".profile"}, true);
    // The size is written as three groups; the eleventh entry is ~/.gitconfig and the last is the
    // file the .zshrc sources from ~/dotfiles.
    ASSERT_EQ(files.size(), 10u + 7u + 1u);
    EXPECT_EQ(files[10], home / ".gitconfig");
    EXPECT_EQ(files.back(), home / "dotfiles/aliases");
    // ~/.profile is opened by a rule, so it is left out of the read-only list.
    EXPECT_EQ(std::count(files.begin(), files.end(), home / ".profile"), 0);
    // The .zshrc sources a file in ~/.config, so that folder is reported; once a rule opens
    // ~/.config it is reported no more.
    EXPECT_THAT(startupFileFolders(home.path(), {}), ElementsAre(home / ".config"));
    EXPECT_THAT(startupFileFolders(home.path(), {home / ".config"}), IsEmpty());
}

}  // namespace
}  // namespace qv::PolicyBuilder
