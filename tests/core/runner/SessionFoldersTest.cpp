/*
 * Tests how SandboxRunner makes per-session folders under home/.qv/sessions and how it sweeps old
 * ones out of that folder. The fixture's `age` helper backdates an entry's times so a test can
 * place entries on either side of the age limit: 301 seconds counts as stale and 299 does not.
 * createSessionFolder runs the sweep itself, so the sweep test creates a folder instead of calling
 * sweepStaleSessions. The link test calls the sweep directly with the current time.
 */
#include "core/runner/SandboxRunner.h"

#include "core/runner/RunnerFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

namespace qv {
namespace {

class SessionFoldersTest : public test::RunnerFixture {
protected:
    // Sets an entry's modification time (the link itself for links) to `age` seconds before now.
    void age(const std::string& path, int seconds) {
        // Whole seconds only, so the nanosecond part is zero; access and modification times get
        // the same value.
        const timespec when{time(nullptr) - seconds, 0};
        const timespec times[2] = {when, when};
        // Without AT_SYMLINK_NOFOLLOW the planted-link test would backdate the target folder and
        // leave the link fresh, so the sweep would keep the link.
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    std::string sessions() const { return home / ".qv/sessions"; }
};

TEST_F(SessionFoldersTest, NewFoldersArePrivateAndNamedByEightHexDigits) {
    const std::string first = SandboxRunner::createSessionFolder(home.path());
    const std::string second = SandboxRunner::createSessionFolder(home.path());
    // Two calls in quick succession must still give distinct folders.
    EXPECT_NE(first, second);
    for (const auto& folder : {first, second}) {
        // regex_match needs the whole name to match, so the name must be exactly eight lowercase
        // hex digits.
        EXPECT_TRUE(std::regex_match(std::filesystem::path(folder).filename().string(), std::regex("[0-9a-f]{8}")));
        EXPECT_EQ(std::filesystem::path(folder).parent_path().string(), sessions());
        // Each new folder, and both of its parents below, must be owner-only and start out empty.
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
    EXPECT_EQ(modeOf(sessions()), 0700u);
    EXPECT_EQ(modeOf(home / ".qv"), 0700u);
}

TEST_F(SessionFoldersTest, SweepRemovesOnlyStaleFoldersOfEndedSessions) {
    // The names record the setup: "old" entries are aged 301 seconds or more and "new" ones 299.
    // old-live names this test's own running process. "12a" and "0" are not valid pids, so those
    // sessions count as ended.
    home.mkdir(".qv/sessions/old-nopid");
    home.mkdir(".qv/sessions/new-nopid");
    home.write(".qv/sessions/old-live/pid", std::to_string(getpid()) + "\n");
    home.write(".qv/sessions/old-garbage/pid", "12a\n");
    home.write(".qv/sessions/old-zero/pid", "0\n");
    home.write(".qv/sessions/stray-file", "");
    age(sessions() + "/old-nopid", 301);
    age(sessions() + "/new-nopid", 299);
    age(sessions() + "/old-live", 100000);
    age(sessions() + "/old-garbage", 301);
    age(sessions() + "/old-zero", 301);
    age(sessions() + "/stray-file", 400);

    // The sweep happens as a side effect of creating a new folder.
    SandboxRunner::createSessionFolder(home.path());
    EXPECT_FALSE(std::filesystem::exists(sessions() + "/old-nopid"));
    // At 299 seconds the folder is under the limit and stays, even though it has no pid file.
    EXPECT_TRUE(std::filesystem::exists(sessions() + "/new-nopid"));
    // A pid naming a live process keeps the folder however old it is, here 100000 seconds.
    EXPECT_TRUE(std::filesystem::exists(sessions() + "/old-live"));
    EXPECT_FALSE(std::filesystem::exists(sessions() + "/old-garbage"));
    EXPECT_FALSE(std::filesystem::exists(sessions() + "/old-zero"));
    // Plain files older than the limit are removed as well, not just folders.
    EXPECT_FALSE(std::filesystem::exists(sessions() + "/stray-file"));
}

TEST_F(SessionFoldersTest, PlantedLinksAreRemovedWithoutBeingFollowed) {
    // The link points at a folder whose pid file names a live process: following it would keep the link.
    const std::string target = home.mkdir("precious");
    home.write("precious/pid", std::to_string(getpid()));
    home.write("precious/data", "keep me");
    home.mkdir(".qv/sessions");
    std::filesystem::create_directory_symlink(target, sessions() + "/planted");
    age(sessions() + "/planted", 301);

    // The link was aged 301 seconds, so the sweep treats it as stale.
    SandboxRunner::sweepStaleSessions(sessions(), std::chrono::system_clock::now());
    // symlink_status looks at the link itself; plain exists would follow it and report the target,
    // which still exists.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sessions() + "/planted")));
    // The target's content survives, so the sweep removed the link and did not delete through it.
    EXPECT_EQ(test::readFile(target + "/data"), "keep me");
}

TEST_F(SessionFoldersTest, SessionsFolderThatCannotBeMadeFails) {
    // A regular file at .qv blocks the folder chain. The failure comes out as std::system_error
    // rather than being passed over.
    home.write(".qv", "a file in the way");
    EXPECT_THROW(SandboxRunner::createSessionFolder(home.path()), std::system_error);
}

}  // namespace
}  // namespace qv
