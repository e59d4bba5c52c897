/*
 * Tests Trash::moveToTrash, which moves a path into the Trash under ~/.local/share/Trash and
 * returns where it landed in files/, writing a matching .trashinfo record in info/. The tests
 * check the record's percent-encoded Path line, the numbering of names that clash, that a symbolic
 * link moves without its target, and that a failed move leaves no record and no item behind.
 */
#include "platform/trash/Trash.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace qv {
namespace {
namespace fs = std::filesystem;

TEST(TrashTest, MovesAFolderAndRecordsWhereItCameFrom) {
    test::TempHome home;
    // The folder name holds a space and a percent sign, so the Path line must encode both (space
    // as %20, % as %25), while the names in files/ and info/ keep the raw name.
    home.write(".qv/launchers/ab cd%/launcher.json", "{}");
    const std::string item = home / ".qv/launchers/ab cd%";

    const std::string trashed = Trash::moveToTrash(item, home.path());

    EXPECT_EQ(trashed, home / ".local/share/Trash/files/ab cd%");
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(test::readFile(trashed + "/launcher.json"), "{}");
    const std::string info = test::readFile(home / ".local/share/Trash/info/ab cd%.trashinfo");
    // rfind at position 0 is a prefix test: the DeletionDate value depends on the clock, so only
    // the text up to its key is compared, plus the final newline below.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + home.path() + "/.qv/launchers/ab%20cd%25\nDeletionDate=", 0), 0u)
        << info;
    EXPECT_EQ(info.back(), '\n');
    struct stat status {};
    // ASSERT rather than EXPECT, since status would be meaningless if stat failed; the info folder
    // must be private to the owner (0700).
    ASSERT_EQ(::stat((home / ".local/share/Trash/info").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(TrashTest, NameClashesGetNumberedNames) {
    test::TempHome home;
    std::vector<std::string> trashed;
    // Each round recreates both sources under the same names, so the second and third moves clash
    // with what is already in the Trash.
    for (int i = 0; i < 3; ++i) {
        home.write("a/Work.app/Contents/x", std::to_string(i));
        trashed.push_back(Trash::moveToTrash(home / "a/Work.app", home.path()));
        home.write("b" + std::to_string(i) + "/.hidden", "h");
        trashed.push_back(Trash::moveToTrash(home / ("b" + std::to_string(i) + "/.hidden"), home.path()));
    }
    const std::string files = home / ".local/share/Trash/files/";
    // The number goes before the last extension, Work.app becoming Work.2.app, but a name that
    // starts with its only dot gets it at the end, .hidden becoming .hidden.2; the first clash is
    // numbered 2.
    EXPECT_EQ(trashed, (std::vector<std::string>{files + "Work.app", files + ".hidden", files + "Work.2.app",
                                                 files + ".hidden.2", files + "Work.3.app", files + ".hidden.3"}));
    // Work.3.app came from the third round (i = 2), so its file holds "2".
    EXPECT_EQ(test::readFile(files + "Work.3.app/Contents/x"), "2");
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/info/Work.2.app.trashinfo"));
}

TEST(TrashTest, SymbolicLinkIsMovedItselfNotItsTarget) {
    test::TempHome home;
    home.write("target/file", "kept");
    fs::create_directory_symlink(home / "target", home / "link");
    const std::string trashed = Trash::moveToTrash(home / "link", home.path());
    // is_symlink does not follow the link, so this proves the link itself was moved; the target's
    // file is still in place.
    EXPECT_TRUE(fs::is_symlink(trashed));
    EXPECT_EQ(test::readFile(home / "target/file"), "kept");
}

TEST(TrashTest, MissingItemFailsAndLeavesNoInfoBehind) {
    test::TempHome home;
    EXPECT_THROW(Trash::moveToTrash(home / "nothing-here", home.path()), std::system_error);
    EXPECT_FALSE(fs::exists(home / ".local/share/Trash/info/nothing-here.trashinfo"));
}

TEST(TrashTest, UnmovableItemStaysAndLeavesNoInfoBehind) {
    // A folder cannot be moved into its own Trash below itself: the rename is refused.
    test::TempHome home;
    home.write("kept", "x");
    EXPECT_THROW(Trash::moveToTrash(home.path(), home.path()), std::system_error);
    EXPECT_EQ(test::readFile(home / "kept"), "x");
    // Both Trash folders exist after the attempt, yet neither holds a record or an item.
    EXPECT_TRUE(fs::is_empty(home / ".local/share/Trash/info"));
    EXPECT_TRUE(fs::is_empty(home / ".local/share/Trash/files"));
}

}  // namespace
}  // namespace qv
