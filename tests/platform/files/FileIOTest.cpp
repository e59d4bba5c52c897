/*
 * Tests FileIO in three parts. read loads a whole regular file under an optional size limit.
 * writeAll pushes a whole buffer to a descriptor. writeAtomically replaces a file through a
 * temporary file that is renamed over the target, taking permissions from the access mode or
 * keeping those of the replaced file.
 */
#include "platform/files/FileIO.h"

#include "support/TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qv {
namespace {
namespace fs = std::filesystem;

// Returns the setuid, setgid and sticky bits too, so any extra bit would show up in a comparison.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

size_t entriesIn(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

TEST(FileIOTest, ReadsRegularFilesOnly) {
    test::TempHome home;
    home.write("f", std::string("a\0b", 3));
    EXPECT_EQ(FileIO::read(home / "f"), std::string("a\0b", 3));
    // The limit includes its own value: 3 bytes pass with a limit of 3 and fail with a limit of 2.
    EXPECT_EQ(FileIO::read(home / "f", 3), std::string("a\0b", 3));
    EXPECT_EQ(FileIO::read(home / "f", 2), std::nullopt);
    // A file that reports no size is held to the limit while it is read.
    EXPECT_NE(FileIO::read("/proc/self/status"), std::nullopt);
    EXPECT_EQ(FileIO::read("/proc/self/status", 10), std::nullopt);
    EXPECT_EQ(FileIO::read(home / "missing"), std::nullopt);
    home.mkdir("dir");
    // Folders and missing files give nullopt, while an empty file gives an empty string, so
    // callers can tell empty apart from unreadable.
    EXPECT_EQ(FileIO::read(home / "dir"), std::nullopt);
    home.write("empty", "");
    EXPECT_EQ(FileIO::read(home / "empty"), std::string());
}

TEST(FileIOTest, WriteAllWritesEveryByteOrReportsTheError) {
    test::TempHome home;
    const std::string path = home / "out";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string bytes(200000, 'x');
    // All 200000 bytes must come back when the file is read.
    EXPECT_TRUE(FileIO::writeAll(fd, bytes));
    ::close(fd);
    EXPECT_EQ(FileIO::read(path), bytes);

    const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    errno = 0;
    EXPECT_FALSE(FileIO::writeAll(readOnly, "x"));
    // Writing to a read-only descriptor fails and leaves EBADF in errno for the caller.
    EXPECT_EQ(errno, EBADF);
    ::close(readOnly);
}

TEST(FileIOTest, WritesWholeFilesAndLeavesNoTemporaryFile) {
    test::TempHome home;
    const std::string path = home / "settings.json";
    FileIO::writeAtomically(path, "first");
    FileIO::writeAtomically(path, "second");
    EXPECT_EQ(test::readFile(path), "second");
    EXPECT_EQ(entriesIn(home.path()), 1u);
}

TEST(FileIOTest, PermissionsFollowTheAccessAndAreKeptOnReplace) {
    test::TempHome home;
    // The umask is fixed here and restored afterwards, so the expected modes do not depend on the
    // environment.
    const mode_t previous = ::umask(022);
    FileIO::writeAtomically(home / "standard", "x");
    FileIO::writeAtomically(home / "private", "x", FileIO::Access::ownerOnly);
    home.write("mine", "old");
    ::chmod((home / "mine").c_str(), 0640);
    FileIO::writeAtomically(home / "mine", "new");
    ::umask(previous);

    // With umask 022 a standard file gets 0644, ownerOnly gives 0600, and a replaced file keeps
    // its earlier 0640.
    EXPECT_EQ(modeOf(home / "standard"), 0644u);
    EXPECT_EQ(modeOf(home / "private"), 0600u);
    EXPECT_EQ(modeOf(home / "mine"), 0640u);
}

TEST(FileIOTest, FailedWriteThrowsAndKeepsTheOldFile) {
    test::TempHome home;
    // A missing parent folder makes the write throw; it is not created.
    EXPECT_THROW(FileIO::writeAtomically(home / "no-folder/file", "x"), std::system_error);

    // The target is a folder: the rename fails and the temporary file is removed again.
    home.mkdir("occupied");
    home.write("occupied/inside", "kept");
    EXPECT_THROW(FileIO::writeAtomically(home / "occupied", "x"), std::system_error);
    EXPECT_EQ(test::readFile(home / "occupied/inside"), "kept");
    EXPECT_EQ(entriesIn(home.path()), 1u);
}

}  // namespace
}  // namespace qv
