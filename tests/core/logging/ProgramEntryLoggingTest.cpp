/*
 * Runs the built qv program in a fresh temporary home and checks which way of starting creates the
 * app log folder. Started without arguments, it has no display here, yet it must create the folder
 * before it fails. A command-line flag must leave Library/Logs absent.
 */
#include "support/TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

const std::string program = QV_BUILD_DIR "/qv";

// Runs the built program with only HOME and PATH in its environment; returns its exit status.
int runProgram(const test::TempHome& home, std::vector<std::string> arguments) {
    // The program path becomes argv[0]. argv holds pointers into arguments, which stays alive
    // until the spawn is done.
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string homeVariable = "HOME=" + home.path();
    std::string pathVariable = "PATH=/usr/bin:/bin";
    char* envp[] = {homeVariable.data(), pathVariable.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = home / "output.txt";
    // Standard output goes to output.txt and standard error is then duplicated onto it, so both
    // streams end up in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn and a child killed by a signal both report -1.
    if (started != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProgramEntryLogging : public ::testing::Test {
protected:
    void SetUp() override {
        // The test is skipped, not failed, when the program has not been built.
        if (!fs::exists(program)) GTEST_SKIP() << "the qv program is not built in " << QV_BUILD_DIR;
    }
    test::TempHome home;
};

TEST_F(ProgramEntryLogging, TheGuiSetsUpItsLogFolderBeforeLookingForADisplay) {
    // With no arguments the program exits with 1 after printing why it cannot show its window.
    EXPECT_EQ(runProgram(home, {}), 1);
    EXPECT_EQ(test::readFile(home / "output.txt"), "qv: no display is available for the desktop window\n");
    EXPECT_TRUE(fs::is_directory(home / "Library/Logs/qv/app"));
}

TEST_F(ProgramEntryLogging, TheCommandLineLeavesTheAppLogFolderAlone) {
    EXPECT_EQ(runProgram(home, {"--version"}), 0);
    EXPECT_FALSE(fs::exists(home / "Library/Logs"));
}

}  // namespace
}  // namespace qv
