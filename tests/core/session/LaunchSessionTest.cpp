/*
 * Tests LaunchSession, which wraps one launch of a launcher. finish classifies how the launch
 * ended and appends a last line to its log. setUp writes the per-launch files and fills the
 * SessionMarkers handed to the runner. sessionOf builds a session named Work, with launcher id
 * abcdefgh, inside a temporary home, and puts its log at Launcher::logURL.
 */
#include "core/session/LaunchSession.h"

#include "core/catalog/AppCatalog.h"
#include "core/store/Launcher.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace qv {
namespace {

using test::readFile;
using test::TempHome;
using Kind = LaunchSession::Outcome::Kind;

LaunchSession sessionOf(const TempHome& home, const std::string& mode, bool observe = false) {
    LauncherConfig config;
    config.name = "Work";
    config.mode = mode;
    config.observe = observe;
    PreparedLaunch prepared;
    prepared.policy.home = home.path();
    prepared.workDir = home.path();
    return LaunchSession("abcdefgh", "abcdefgh", config, prepared, AppCatalog::all(), home.path(),
                         Launcher::logURL("abcdefgh", home.path()));
}

TEST(LaunchSessionTest, EndingsByStatusRuntimeAndHandover) {
    struct Case {
        std::string mode;
        int32_t status;
        double seconds;
        bool accepted;
        LaunchSession::Outcome outcome;
        std::string lastLine;
    };
    // In code mode, exit 0 before 8.0 s is quitEarly and exit 0 at 8.0 s is finished. Term mode is
    // finished even at 0.1 s. A nonzero status is failed even after a handover was accepted.
    // Status 0 with a handover is handedOver and logs a different last line.
    const std::vector<Case> cases = {
        {"code", 0, 7.9, false, {Kind::quitEarly, 0}, "--- exit 0 after 7.9s"},
        {"code", 0, 8.0, false, {Kind::finished, 0}, "--- exit 0 after 8.0s"},
        {"term", 0, 0.1, false, {Kind::finished, 0}, "--- exit 0 after 0.1s"},
        {"code", 1, 2.0, true, {Kind::failed, 1}, "--- exit 1 after 2.0s"},
        {"code",
         0,
         3.0,
         true,
         {Kind::handedOver, 0},
         "the running copy took the request over, as the warning said it would"},
    };
    for (const auto& c : cases) {
        TempHome home;
        LaunchSession session = sessionOf(home, c.mode);
        if (c.accepted) session.acceptHandover();
        // The end time is taken from startedAt, so runtime must match c.seconds up to clock
        // rounding.
        const auto end = session.startedAt() + std::chrono::duration_cast<LaunchSession::Clock::duration>(
                                                   std::chrono::duration<double>(c.seconds));
        EXPECT_EQ(session.finish(c.status, end), c.outcome) << c.mode << " " << c.seconds;
        EXPECT_NEAR(session.runtime(), c.seconds, 1e-6);
        const std::string log = readFile(session.logURL());
        // The log ends with the status and the runtime to one decimal, e.g. "--- exit 0 after
        // 7.9s".
        EXPECT_TRUE(log.ends_with(c.lastLine + "\n")) << log;
    }
}

// Saves and clears ZDOTDIR so setUp sees it unset, and puts a saved value back on exit.
struct ZdotdirUnset {
    ZdotdirUnset() {
        if (const char* value = std::getenv("ZDOTDIR")) old = value;
        ::unsetenv("ZDOTDIR");
    }
    ~ZdotdirUnset() {
        if (old) ::setenv("ZDOTDIR", old->c_str(), 1);
    }
    std::optional<std::string> old;
};

TEST(LaunchSessionTest, SetUpWritesSnapshotAndZshFolderAndRecordsOnlyWhenObserving) {
    ZdotdirUnset clean;
    TempHome home;
    LaunchSession quiet = sessionOf(home, "term");
    // Without observing there is no monitor and no denied log. The rules snapshot is written
    // owner-only, and the zsh folder and history sit under Launcher::zshDirectory.
    const auto plain = quiet.setUp();
    EXPECT_FALSE(plain.monitor);
    EXPECT_FALSE(plain.markers.deniedLogPath);
    EXPECT_EQ(plain.markers.launcher, "Work");
    EXPECT_EQ(plain.markers.launcherID, "abcdefgh");
    ASSERT_EQ(plain.markers.rulesPath, Launcher::rulesSnapshotURL("abcdefgh", home.path()));
    struct stat status {};
    ASSERT_EQ(::stat(plain.markers.rulesPath->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(plain.markers.zdotdir, Launcher::zshDirectory("abcdefgh", home.path()));
    EXPECT_EQ(plain.markers.historyPath, *plain.markers.zdotdir + "/.zsh_history");

    // Observing adds the monitor and the denied-log path.
    LaunchSession observed = sessionOf(home, "term", true);
    const auto recorded = observed.setUp();
    EXPECT_TRUE(recorded.monitor);
    EXPECT_EQ(recorded.markers.deniedLogPath, Launcher::deniedLogURL("abcdefgh", home.path()));

    ::setenv("ZDOTDIR", "/somewhere", 1);
    // With ZDOTDIR already set in the environment, setUp fills in neither zdotdir nor historyPath.
    const auto withZdotdir = quiet.setUp();
    EXPECT_FALSE(withZdotdir.markers.zdotdir);
    EXPECT_FALSE(withZdotdir.markers.historyPath);
}

TEST(LaunchSessionTest, UnwritableLogFolderLeavesTheSnapshotOut) {
    ZdotdirUnset clean;
    TempHome home;
    home.write("Library/Logs/qv", "a file where the logs folder should be");
    // A file where the logs folder belongs makes setUp drop the snapshot and the zsh folder rather
    // than throw.
    const auto setUp = sessionOf(home, "term").setUp();
    EXPECT_FALSE(setUp.markers.rulesPath);
    EXPECT_FALSE(setUp.markers.zdotdir);
    EXPECT_FALSE(setUp.markers.historyPath);
}

}  // namespace
}  // namespace qv
