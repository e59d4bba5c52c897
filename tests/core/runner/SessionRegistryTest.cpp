/*
 * Tests SessionRegistry, which reads the per-session files under home/.qv/sessions. readPid and
 * readText parse one file, write stores one, and live and launchers scan the folder for sessions
 * whose pid names a running sandboxed process. LiveSessionsTest builds session folders holding a
 * pid file, plus optional launcher and launcher-id files, and starts real children through
 * test::ChildProcess to see which ones count. Those tests skip when detectsSandbox says this
 * machine cannot tell sandboxed processes apart.
 */
#include "core/runner/SessionRegistry.h"

#include "core/runner/ChildProcess.h"
#include "core/runner/ProcessOwnership.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace qv {
namespace {

TEST(SessionRegistryTest, PidTextsParseStrictly) {
    // Surrounding whitespace and a leading '+' are accepted. Zero, negatives, trailing junk, an
    // empty text, a lone sign, an inner space and anything above 2147483647 (INT32_MAX) are
    // rejected; one past it, 2147483648, already fails.
    const struct {
        std::string text;
        std::optional<int32_t> pid;
    } cases[] = {
        {" 4711\n", 4711},
        {"+5", 5},
        {"2147483647", 2147483647},
        {"0", std::nullopt},
        {"-12", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"2147483648", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"+", std::nullopt},
        {"1 2", std::nullopt},
    };
    test::TempHome home;
    for (const auto& c : cases) {
        // The same file is overwritten for each case.
        const std::string path = home.write("pid", c.text);
        EXPECT_EQ(SessionRegistry::readPid(path), c.pid) << "'" << c.text << "'";
    }
    // A missing file gives nullopt rather than an error.
    EXPECT_EQ(SessionRegistry::readPid(home / "missing"), std::nullopt);
}

TEST(SessionRegistryTest, WritesArePrivateAndReadBackTrimmed) {
    test::TempHome home;
    const std::string path = home / "launcher";
    SessionRegistry::write("My Work", path);
    // The text is stored with a trailing newline and read back without it.
    EXPECT_EQ(test::readFile(path), "My Work\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(SessionRegistry::readText(path), "My Work");

    // A file holding only whitespace reads as nullopt.
    EXPECT_EQ(SessionRegistry::readText(home.write("blank", " \n\t\n")), std::nullopt);
    // A file with a byte that is not valid UTF-8 on its own also reads as nullopt.
    EXPECT_EQ(SessionRegistry::readText(home.write("latin1", "caf\xe9")), std::nullopt);
    // A write into a folder that does not exist is dropped quietly.
    SessionRegistry::write("x", home / "no/such/folder/pid");
    EXPECT_FALSE(std::filesystem::exists(home / "no"));
}

TEST(SessionRegistryTest, ReadersFollowNoLinkAndNeverBlockOnAFifo) {
    test::TempHome home;
    const std::string target = home.write("elsewhere", "4711\n");
    // The link leads to a valid pid file, yet readText refuses it because the path is a link.
    std::filesystem::create_symlink(target, home / "linked");
    EXPECT_EQ(SessionRegistry::readText(home / "linked"), std::nullopt);
    // Opening a FIFO that has no writer would normally wait for one. readPid must come back with
    // nullopt, or this test would hang.
    ASSERT_EQ(mkfifo((home / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(SessionRegistry::readPid(home / "fifo"), std::nullopt);
}

class LiveSessionsTest : public ::testing::Test {
protected:
    // Makes the session folder, writes its pid file and returns the folder path.
    std::string session(const std::string& name, const std::string& pid) {
        const std::string folder = home.mkdir(".qv/sessions/" + name);
        home.write(".qv/sessions/" + name + "/pid", pid);
        return folder;
    }
    test::TempHome home;
};

TEST_F(LiveSessionsTest, OnlySandboxedLiveProcessesCount) {
    if (!detectsSandbox()) GTEST_SKIP() << "this machine cannot tell sandboxed processes (no Landlock or /proc)";
    // The three children differ only by the constructor flag. `ended` is stopped before the scan,
    // so its pid no longer names a running process.
    test::ChildProcess confined(true);
    test::ChildProcess plain(false);
    test::ChildProcess ended(true);
    const auto endedPid = std::to_string(ended.pid());
    ended.end();

    // Only aaaaaaaa should count. The others are a plain process, an ended one, a non-numeric pid
    // and a folder with no pid file. ffffffff is a file rather than a folder, gggggggg has a pid
    // that is a folder, and hhhhhhhh has a pid that is a FIFO, which must not block the scan.
    session("aaaaaaaa", std::to_string(confined.pid()) + "\n");
    home.write(".qv/sessions/aaaaaaaa/launcher", "Work\n");
    home.write(".qv/sessions/aaaaaaaa/launcher-id", "k3x9abcd\n");
    session("bbbbbbbb", std::to_string(plain.pid()));
    session("cccccccc", endedPid);
    session("dddddddd", "garbage");
    home.mkdir(".qv/sessions/eeeeeeee");
    home.write(".qv/sessions/ffffffff", std::to_string(confined.pid()));
    home.mkdir(".qv/sessions/gggggggg/pid");
    home.mkdir(".qv/sessions/hhhhhhhh");
    ASSERT_EQ(mkfifo((home / ".qv/sessions/hhhhhhhh/pid").c_str(), 0600), 0);

    const auto live = SessionRegistry::live(home.path());
    // Entries are keyed by pid and carry the trimmed launcher name and launcher id.
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.at(confined.pid()), (SessionRegistry::Entry{"Work", "k3x9abcd"}));
    // launchers keeps only the name for each live pid.
    EXPECT_EQ(SessionRegistry::launchers(home.path()),
              (std::map<int32_t, std::optional<std::string>>{{confined.pid(), "Work"}}));
}

TEST_F(LiveSessionsTest, SessionsWithoutNamesAndRepeatedPids) {
    if (!detectsSandbox()) GTEST_SKIP() << "this machine cannot tell sandboxed processes (no Landlock or /proc)";
    test::ChildProcess confined(true);
    session("aaaaaaaa", std::to_string(confined.pid()));
    // Two folders with the same pid collapse into one entry, because results are keyed by pid.
    session("bbbbbbbb", std::to_string(confined.pid()));
    home.write(".qv/sessions/bbbbbbbb/launcher", " \n");

    const auto names = SessionRegistry::launchers(home.path());
    ASSERT_EQ(names.size(), 1u);
    // Neither folder yields a name: one has no launcher file and the other's is blank. So the
    // single entry has no name whichever folder it came from.
    EXPECT_EQ(names.at(confined.pid()), std::nullopt);
}

TEST_F(LiveSessionsTest, LinksInTheSessionsFolderAreNotSessions) {
    if (!detectsSandbox()) GTEST_SKIP() << "this machine cannot tell sandboxed processes (no Landlock or /proc)";
    test::ChildProcess confined(true);
    const std::string elsewhere = home.mkdir("elsewhere");
    home.write("elsewhere/pid", std::to_string(confined.pid()));
    home.mkdir(".qv/sessions");
    std::filesystem::create_directory_symlink(elsewhere, home / ".qv/sessions/planted");
    // The link leads to a folder whose pid is live and confined, yet it is still not counted.
    EXPECT_TRUE(SessionRegistry::live(home.path()).empty());
}

TEST_F(LiveSessionsTest, MissingOrUnreadableFolderGivesNothing) {
    // With no .qv/sessions folder at all, the result is empty.
    EXPECT_TRUE(SessionRegistry::live(home.path()).empty());
    const std::string folder = home.mkdir(".qv/sessions");
    // A mode of 0 only stops non-root users from listing the folder.
    if (geteuid() == 0) GTEST_SKIP() << "root reads folders whatever their permissions";
    chmod(folder.c_str(), 0);
    EXPECT_TRUE(SessionRegistry::live(home.path()).empty());
    // The permissions are restored so the folder can be listed and removed afterwards.
    chmod(folder.c_str(), 0700);
}

}  // namespace
}  // namespace qv
