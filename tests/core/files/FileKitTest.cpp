/*
 * Exercises the FileKit path and file helpers with GoogleTest cases, each building its own files
 * under a TempHome folder. The text helpers (home, join, expand, resolve, standardize) are checked
 * against tables of inputs and expected strings. The listing, tail, append and stamp cases create
 * real folders, links, pipes and files, then compare what FileKit reports. HomeVariable saves HOME
 * when built and restores it when destroyed, so a test can set or clear the variable freely. The
 * listing cache cases rely on a per-thread cache that a ListingCacheScope installs and removes.
 */
#include "core/files/FileKit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/TempHome.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// Sets HOME for one test and restores the previous value afterwards.
class HomeVariable {
public:
    // Captures HOME at construction. If HOME is unset, saved_ stays empty and the destructor
    // unsets HOME again rather than writing an empty value.
    HomeVariable() {
        if (const char* value = std::getenv("HOME")) saved_ = value;
    }
    ~HomeVariable() {
        if (saved_) {
            ::setenv("HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    // A null value unsets HOME, so a test can cover the case where the variable is absent.
    // Otherwise setenv overwrites it, since its third argument is 1.
    void set(const char* value) {
        if (value) {
            ::setenv("HOME", value, 1);
        } else {
            ::unsetenv("HOME");
        }
    }

private:
    // Holds the HOME text seen at construction, or nothing when HOME was unset. Which of the two
    // it holds decides between setenv and unsetenv on destruction.
    std::optional<std::string> saved_;
};

TEST(FileKitHome, TakesAnAbsoluteHomeAndTreatsEmptyOrRelativeAsUnset) {
    // With HOME unset, home() must still give an absolute path. That answer is the reference the
    // unusable values below must fall back to.
    HomeVariable variable;
    variable.set(nullptr);
    const std::string account = FileKit::home();
    ASSERT_FALSE(account.empty());
    EXPECT_EQ(account.front(), '/');

    variable.set("/somewhere/else");
    EXPECT_EQ(FileKit::home(), "/somewhere/else");
    // An empty text, a relative path and a bare tilde are each ignored, so home() returns the same
    // account folder as with HOME unset.
    for (const char* unusable : {"", "relative/home", "~"}) {
        variable.set(unusable);
        EXPECT_EQ(FileKit::home(), account) << "HOME=" << unusable;
    }
}

TEST(FileKitJoin, JoinsLikeAPathComponentAppend) {
    struct Case {
        std::vector<std::string> parts;
        std::string joined;
    };
    // Slashes between parts collapse to one, leading empty parts are dropped and a trailing slash
    // is trimmed. A single part comes back untouched, so "/a//x" keeps its double slash, and no
    // parts give an empty string.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"", "a"}, "a"},
        {{"/a/", "b"}, "/a/b"},
        {{"/a", "/b"}, "/a/b"},
        {{"/", "b"}, "/b"},
        {{"/a", ""}, "/a"},
        {{"/a", "b//c/"}, "/a/b/c"},
        {{"a", "b", "c"}, "a/b/c"},
        {{"/a//x"}, "/a//x"},
    };
    // PrintToString renders the parts vector, so a failing case names its input.
    for (const Case& c : cases) EXPECT_EQ(FileKit::join(c.parts), c.joined) << ::testing::PrintToString(c.parts);
}

TEST(FileKitExpand, ExpandsTildeAndHomeRelativeTexts) {
    struct Case {
        std::string text;
        std::string home;
        std::string expanded;
    };
    // Spaces and tabs around the text are trimmed, but a leading newline is not, so "\n/a" is
    // treated as relative. A tilde or relative text goes under home, and an absolute text is
    // normalised ("/a/./b/../c" gives "/a/c"). Text after "~/" keeps its "..", a bare "~" keeps
    // home's trailing slash, and "~x" is an ordinary relative name.
    const std::vector<Case> cases = {
        {"~", "/Users/u/", "/Users/u/"},
        {"~", "/Users/u", "/Users/u"},
        {"  ~/a/../b\t", "/Users/u", "/Users/u/a/../b"},
        {"", "/Users/u", "/Users/u"},
        {"a/b", "/Users/u", "/Users/u/a/b"},
        {"/tmp//x/", "/Users/u", "/tmp/x"},
        {"/a/./b/../c", "/Users/u", "/a/c"},
        {"~x", "/Users/u", "/Users/u/~x"},
        {"\n/a", "/Users/u", "/Users/u/\n/a"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileKit::expand(c.text, c.home), c.expanded) << "text: " << c.text;
}

TEST(FileKitResolve, ResolvesOnlyRelativeArguments) {
    struct Case {
        std::string argument;
        std::string resolved;
    };
    // Only a relative argument is trimmed, joined to "/work" and normalised, so " sub/./y/ " gives
    // "/work/sub/y" and ".." stops at "/". Absolute, tilde and blank arguments come back exactly
    // as given, spaces included; "~user/x" counts as relative.
    const std::vector<Case> cases = {
        {"~/src", "~/src"},
        {"~", "~"},
        {"/opt/x", "/opt/x"},
        {" /opt//x ", " /opt//x "},
        {"", ""},
        {"  ", "  "},
        {"sub/../x", "/work/x"},
        {" sub/./y/ ", "/work/sub/y"},
        {"..", "/"},
        {"~user/x", "/work/~user/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileKit::resolve(c.argument, "/work"), c.resolved) << c.argument;
}

TEST(FileKitStandardize, StepsUpFromTheRealParentOfALink) {
    TempHome home;
    home.mkdir("real/a/b");
    // The link points at real/a/b, so its real parent is real/a. "link/../x" must step up from
    // there, giving real/a/x rather than home/x.
    fs::create_directory_symlink(home / "real/a/b", home / "link");
    EXPECT_EQ(FileKit::standardize(home / "link/../x"), home / "real/a/x");
    // Missing paths are handled textually.
    EXPECT_EQ(FileKit::standardize(home / "missing/../x"), home / "x");
    // Going above the root stays at "/", and a relative path is returned as given, with nothing
    // folded.
    EXPECT_EQ(FileKit::standardize("/../.."), "/");
    EXPECT_EQ(FileKit::standardize("a/../b"), "a/../b");
}

TEST(FileKitListing, ReportsKindsWithoutDotEntries) {
    TempHome home;
    home.mkdir("f/dir");
    home.write("f/file", "x");
    fs::create_directory_symlink(home / "f/dir", home / "f/dirlink");
    fs::create_symlink(home / "f/missing", home / "f/dangling");
    ASSERT_EQ(::mkfifo((home / "f/fifo").c_str(), 0600), 0);

    std::vector<FileKit::DirEntry> listed = FileKit::listDirectory(home / "f");
    // Listing order is not part of the result, so the entries are sorted by name before comparing.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // Each entry is a name followed by two flags. The first is true only for the real folder, and
    // the second for both symlinks whether or not their target exists. So a link to a folder is
    // not reported as a folder, and a pipe lists like a plain file.
    const std::vector<FileKit::DirEntry> expected = {
        {"dangling", false, true}, {"dir", true, false},   {"dirlink", false, true},
        {"fifo", false, false},    {"file", false, false},
    };
    EXPECT_EQ(listed, expected);
}

TEST(FileKitListing, EmptyMissingAndNonFoldersListAsEmpty) {
    TempHome home;
    home.mkdir("empty");
    home.write("plain", "x");
    EXPECT_TRUE(FileKit::listDirectory(home / "empty").empty());
    // A regular file, a missing path and an empty path each give an empty vector rather than an
    // error.
    EXPECT_TRUE(FileKit::listDirectory(home / "plain").empty());
    EXPECT_TRUE(FileKit::listDirectory(home / "missing").empty());
    EXPECT_TRUE(FileKit::listDirectory("").empty());
}

TEST(FileKitListing, UnreadableFolderListsAsEmpty) {
    // Root bypasses folder permissions, so the unreadable case cannot be produced there.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop reading";
    TempHome home;
    home.mkdir("closed/inner");
    ::chmod((home / "closed").c_str(), 0);
    // The folder has mode 0, so reading it fails and listDirectory reports nothing even though it
    // holds inner.
    EXPECT_TRUE(FileKit::listDirectory(home / "closed").empty());
}

TEST(FileKitListing, RepairsNamesThatAreNotUtf8) {
    TempHome home;
    home.mkdir("f");
    // The name holds byte 0xff, which is not valid UTF-8. The literal is split so that "b" is not
    // read as part of the hex escape.
    const std::string raw = home /
                            "f/a\xff"
                            "b";
    // open with O_CREAT makes the file under its raw byte name, outside std::filesystem.
    ASSERT_GE(::open(raw.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600), 0);
    const auto names = FileKit::names(home / "f");
    ASSERT_EQ(names.size(), 1u);
    // The invalid byte becomes U+FFFD, whose UTF-8 form is EF BF BD, while the bytes around it are
    // kept.
    EXPECT_EQ(names[0],
              "a\xEF\xBF\xBD"
              "b");
}

TEST(FileKitListingCache, ServesTheFirstListingWhileInstalled) {
    TempHome home;
    home.write("f/one", "");
    const std::string folder = home / "f";
    // No cache is installed on this thread before the scope.
    ASSERT_EQ(FileKit::currentListingCache(), nullptr);
    {
        FileKit::ListingCacheScope scope;
        ASSERT_NE(FileKit::currentListingCache(), nullptr);
        EXPECT_EQ(FileKit::names(folder), std::vector<std::string>{"one"});
        home.write("f/two", "");
        // While the scope lives, the first listing of the folder is reused, so the file written
        // after it stays unseen.
        EXPECT_EQ(FileKit::names(folder), std::vector<std::string>{"one"});
        // The key is the text as passed: another spelling reads the folder again.
        EXPECT_EQ(FileKit::names(folder + "/").size(), 2u);
        // There is one stored listing per distinct path text: the folder, and the folder with a
        // trailing slash.
        EXPECT_EQ(FileKit::currentListingCache()->listings.size(), 2u);
        // The uncached listing always reads the disk.
        EXPECT_EQ(FileKit::listDirectory(folder).size(), 2u);

        // Another thread has its own (absent) cache.
        std::thread([&] {
            // The cache belongs to the installing thread, so this thread sees none and reads both
            // files.
            EXPECT_EQ(FileKit::currentListingCache(), nullptr);
            EXPECT_EQ(FileKit::names(folder).size(), 2u);
        }).join();
    }
    // Leaving the scope removes the cache it installed, and names() reads the disk again.
    EXPECT_EQ(FileKit::currentListingCache(), nullptr);
    EXPECT_EQ(FileKit::names(folder).size(), 2u);
}

TEST(FileKitListingCache, ScopeReusesAnInstalledCacheAndLeavesItInPlace) {
    // A cache installed from outside must survive a nested scope. The scope uses it instead of
    // making its own and does not remove it on exit.
    auto outer = std::make_shared<FileKit::ListingCache>();
    FileKit::setCurrentListingCache(outer);
    {
        FileKit::ListingCacheScope scope;
        EXPECT_EQ(FileKit::currentListingCache(), outer);
    }
    EXPECT_EQ(FileKit::currentListingCache(), outer);
    // Uninstalling by hand lets later tests on this thread start without a cache.
    FileKit::setCurrentListingCache(nullptr);
    EXPECT_EQ(FileKit::currentListingCache(), nullptr);
}

TEST(FileKitMounts, HoldsTheRootAndTheProcFileSystem) {
    // mountPoints returns a reference, and the last check shows repeated calls give the same
    // object.
    const auto& points = FileKit::mountPoints();
    EXPECT_TRUE(points.count("/"));
    // The /proc entry is only expected where the Linux mount table exists.
    if (!fs::exists("/proc/self/mountinfo")) GTEST_SKIP() << "no /proc mount table";
    EXPECT_TRUE(points.count("/proc"));
    EXPECT_EQ(&points, &FileKit::mountPoints());
}

TEST(FileKitReadTail, ReadsTheEndOfAFile) {
    TempHome home;
    std::string hundred;
    // The letters a to z repeat, so each offset holds a known byte and a 10-byte tail equals
    // hundred.substr(90).
    for (int i = 0; i < 100; ++i) hundred.push_back(static_cast<char>('a' + i % 26));
    const std::string file = home.write("f", hundred);
    const std::string empty = home.write("empty", "");
    const std::string accented = home.write("accented", "x\xC3\xA9y");  // x, e-acute (2 bytes), y

    // A limit at or beyond the size gives the whole file.
    EXPECT_EQ(FileKit::readTail(file, 1000), hundred);
    EXPECT_EQ(FileKit::readTail(file, 10), hundred.substr(90));
    EXPECT_EQ(FileKit::readTail(file, 100), hundred);
    // A limit of zero or below gives nullopt rather than an empty string, as do an empty file, a
    // missing path and a folder.
    EXPECT_EQ(FileKit::readTail(file, 0), std::nullopt);
    EXPECT_EQ(FileKit::readTail(file, -5), std::nullopt);
    EXPECT_EQ(FileKit::readTail(empty, 10), std::nullopt);
    EXPECT_EQ(FileKit::readTail(home / "missing", 10), std::nullopt);
    EXPECT_EQ(FileKit::readTail(home.path(), 10), std::nullopt);
    // A tail that starts inside a character gets a replacement character.
    EXPECT_EQ(FileKit::readTail(accented, 2), "\xEF\xBF\xBDy");
}

TEST(FileKitReadTail, FollowsALinkButReadsAPipeAsAbsentWithoutWaiting) {
    TempHome home;
    const std::string file = home.write("f", "tail\n");
    fs::create_symlink(file, home / "link");
    // readTail follows the symlink and returns its target's content.
    EXPECT_EQ(FileKit::readTail(home / "link", 10), "tail\n");

    const std::string fifo = home / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reading runs on its own thread so that an open blocking on the pipe cannot hang the test
    // thread. The three-second wait decides the result.
    auto tail = std::async(std::launch::async, [&] { return FileKit::readTail(fifo, 10); });
    const bool returned = tail.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!returned) {
        // A writer that comes and goes releases the waiting reader, so the test fails instead of hanging.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(returned) << "reading waited for a writer on the pipe";
    // get() waits for the read to end; a pipe must count as absent, giving nullopt.
    EXPECT_EQ(tail.get(), std::nullopt);
}

// Uses lstat, so for a symlink it gives the link's own mode; the refusal test needs this to show
// the links were left in place.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

TEST(FileKitOpenForAppend, CreatesAPrivateFileWithItsFolderAndAppendsToAnExistingOne) {
    TempHome home;
    const std::string created = home / "Logs/qv/new.log";
    // Logs/qv does not exist yet; openForAppend creates the folders along with the file.
    const int fd = FileKit::openForAppend(created, O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "one\n", 4), 4);
    // The descriptor comes back blocking and close-on-exec.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
    EXPECT_EQ(test::readFile(created), "one\n");
    // A newly created file gets mode 0600.
    EXPECT_EQ(modeOf(created) & 0777, 0600u);

    const std::string existing = home.write("existing.log", "old\n");
    ::chmod(existing.c_str(), 0644);
    // An existing file keeps its 0644 mode and its content, and read-write access is accepted as
    // well.
    const int appending = FileKit::openForAppend(existing, O_RDWR);
    ASSERT_GE(appending, 0);
    ::lseek(appending, 0, SEEK_SET);  // append mode writes at the end wherever the offset stands
    EXPECT_EQ(::write(appending, "new\n", 4), 4);
    ::close(appending);
    EXPECT_EQ(test::readFile(existing), "old\nnew\n");
    EXPECT_EQ(modeOf(existing) & 0777, 0644u);
}

TEST(FileKitOpenForAppend, RefusesAnythingButARegularFileAtThePathItself) {
    TempHome home;
    const std::string target = home.write(".zshrc", "export A=1\n");
    const std::string folder = home.mkdir("Logs");
    // This link targets a real file outside Logs, and refusing it must leave that file unchanged.
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/link.log").c_str()), 0);
    // This dangling link points at a file that does not exist; the final checks confirm .profile
    // never appears.
    ASSERT_EQ(::symlink((home / ".profile").c_str(), (folder + "/dangling.log").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder + "/fifo.log").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder + "/read-fifo.log").c_str(), 0600), 0);
    home.mkdir("Logs/folder.log");
    // A pipe that has a reader can be opened for writing; it must still be refused.
    const int reader = ::open((folder + "/read-fifo.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    // Each kind is tried with write-only and with read-write access. Every open must fail, and any
    // descriptor that did open is closed.
    for (const char* name : {"link.log", "dangling.log", "fifo.log", "read-fifo.log", "folder.log"}) {
        for (const int access : {O_WRONLY, O_RDWR}) {
            const int fd = FileKit::openForAppend(folder + "/" + name, access);
            EXPECT_LT(fd, 0) << name << " access " << access;
            if (fd >= 0) ::close(fd);
        }
    }
    ::close(reader);
    // Nothing was written through the links, and the link and pipe are still in place.
    EXPECT_EQ(test::readFile(target), "export A=1\n");
    EXPECT_FALSE(fs::exists(home / ".profile"));
    EXPECT_TRUE(S_ISLNK(modeOf(folder + "/link.log")));
    EXPECT_TRUE(S_ISFIFO(modeOf(folder + "/fifo.log")));
}

TEST(FileKitStamp, DescribesModificationSizeAndInode) {
    TempHome home;
    const std::string file = home.write("f", std::string(1234, 'x'));
    // Both access and modification times are set to 1000 seconds and 5 nanoseconds, so the stamp
    // starts "1000.5". The size 1234 and the inode follow, joined by hyphens.
    const timespec times[2] = {{1000, 5}, {1000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(FileKit::stamp(file), "1000.5-1234-" + std::to_string(status.st_ino));

    fs::create_symlink(file, home / "link");
    // stamp follows links, so the link gives its target's stamp; a missing path gives nullopt.
    EXPECT_EQ(FileKit::stamp(home / "link"), FileKit::stamp(file));
    EXPECT_EQ(FileKit::stamp(home / "missing"), std::nullopt);

    // Rewriting the file changes its size and modification time, so the stamp differs.
    home.write("f", "changed");
    EXPECT_NE(FileKit::stamp(file), "1000.5-1234-" + std::to_string(status.st_ino));
}

}  // namespace
}  // namespace qv
