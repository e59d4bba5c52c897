/*
 * Checks that launchers saved by several processes at the same time all survive and that a reader
 * never sees a partly written settings file. Four forked writers each save twenty new launchers of
 * their own. On each of those rounds they also overwrite one shared launcher with an argument list
 * of their own size. A fifth forked process keeps loading the shared launcher until the parent,
 * once every writer has exited, drops a marker file. The store on disk is then checked folder by
 * folder.
 */
#include "core/store/Launcher.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qv {
namespace {
namespace fs = std::filesystem;

// Several processes save at the same time: new launchers of their own and, over and over, one launcher
// they share, while another process keeps loading the shared one. No launcher may be lost, and no reader
// may ever see a half-written file.
TEST(ConcurrentSaveTest, ProcessesSavingAtOnceLoseNothing) {
    test::TempHome home;
    constexpr int processes = 4;
    constexpr int launchersEach = 20;
    // The shared launcher exists before any child starts, so the reader's first load can succeed
    // and every writer's save under "shared01" replaces an existing launcher.
    Launcher::save(test::makeConfig("Shared"), "shared01", home.path(), {});

    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Inside a child a failed gtest assertion would not reach the parent, so any exception
        // becomes exit status 1. _exit ends the child without running destructors of the objects
        // it inherited from the parent, such as home.
        if (child == 0) {
            int status = 0;
            try {
                for (int i = 0; i < launchersEach; ++i) {
                    LauncherConfig own = test::makeConfig("P" + std::to_string(p) + " L" + std::to_string(i));
                    // Each own launcher carries exactly one rule line, which the last loop checks
                    // survived.
                    own.rules = std::vector<std::string>{"RW: ~/p" + std::to_string(p)};
                    Launcher::save(own, std::nullopt, home.path(), {});
                    LauncherConfig shared = test::makeConfig("Shared");
                    // Writers give the shared launcher different sizes: process 0 writes 50
                    // arguments of 200 'a' characters, process 3 writes 53 of 'd'. Interleaved or
                    // torn writes would then leave a file that fails to load or decode.
                    shared.appArgs.assign(static_cast<size_t>(50 + p), std::string(200, static_cast<char>('a' + p)));
                    Launcher::save(shared, "shared01", home.path(), {});
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    const std::string done = home / "writers-done";
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        int loads = 0;
        // The reader loads until the marker exists and at least ten times in any case, so it does
        // real work even if the writers finish first. Any failed load exits with status 2.
        while (!fs::exists(done) || loads < 10) {
            if (!Launcher::load("shared01", home.path())) ::_exit(2);
            ++loads;
        }
        ::_exit(0);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // The temporary stream is closed at the end of this statement, so the marker exists before the
    // parent waits on the reader.
    std::ofstream(done).put('x');
    int readerStatus = 0;
    ASSERT_EQ(::waitpid(reader, &readerStatus, 0), reader);
    EXPECT_TRUE(WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == 0) << "a reader saw a broken settings file";
    fs::remove(done);

    const auto launchers = Launcher::loadAll(home.path());
    // 4 × 20 own launchers plus the shared one gives 81.
    EXPECT_EQ(launchers.size(), static_cast<size_t>(processes * launchersEach + 1));
    size_t folders = 0;
    for (const auto& folder : fs::directory_iterator(home / ".qv/launchers")) {
        ++folders;
        for (const auto& file : fs::directory_iterator(folder)) {
            const std::string name = file.path().filename().string();
            EXPECT_TRUE(name == "launcher.json" || name == "qvignore") << file.path();  // no temporary left
        }
        // Every settings file is whole: it decodes.
        EXPECT_NO_THROW(LauncherConfig::decode(test::readFile(folder.path().string() + "/launcher.json")));
    }
    // A stray folder left behind by a save would make the folder count larger than the number of
    // launchers that load.
    EXPECT_EQ(folders, launchers.size());
    for (const auto& launcher : launchers) {
        // This test never sets rules on the shared launcher, so only the 80 own launchers are
        // checked.
        if (launcher.id == "shared01") continue;
        ASSERT_TRUE(launcher.config.rules.has_value()) << launcher.config.name;
        EXPECT_EQ(launcher.config.rules->size(), 1u);
    }
}

}  // namespace
}  // namespace qv
