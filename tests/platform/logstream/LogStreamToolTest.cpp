// The denial stream helper as the monitor runs it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/RunAsUser.h"

namespace qv {
namespace {

// The helper is looked up inside the built app bundle; the fixture skips every test when it is
// absent.
const std::string tool = std::string(QV_BUILD_DIR) + "/QV.app/Contents/Helpers/qv-log-stream";
// The exact command line the monitor passes; the tests that start the tool for real use only this
// one.
const std::vector<std::string> monitorArguments = {"stream", "--style", "compact", "--predicate",
                                                   "eventMessage CONTAINS \"deny(\""};

// Child pid plus the read end of its stdout pipe; finish waits for the child and then closes that
// pipe.
struct ToolRun {
    pid_t pid = -1;
    int output = -1;
};

// Starts the tool with stdout on a pipe; as another user when `user` is given.
ToolRun start(const std::vector<std::string>& arguments, std::optional<uid_t> user = std::nullopt) {
    int ends[2];
    // O_CLOEXEC keeps both ends out of the executed tool; dup2 below gives stdout a copy without
    // that flag.
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        // Supplementary groups are cleared and the gid is set before the uid, since after setuid
        // the child can no longer change them; the same number serves as uid and gid, and any
        // failure exits with 125.
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(125);
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    // Because the parent has closed its write end, reads see end of file once the child's stdout
    // closes.
    return ToolRun{pid, ends[0]};
}

// What the tool prints within `limit`, up to its first line feed or the end of its output.
std::string firstLine(int fd, std::chrono::milliseconds limit) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Stops when a line feed has arrived, the time is spent, poll reports nothing, or read hits
    // end of file or an error; partial text is returned as it is.
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // The remaining time is recomputed on each pass, so several short reads still share one
        // overall limit.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// With terminate set the child gets SIGTERM first, otherwise it must exit on its own; returns the
// raw waitpid status.
int finish(ToolRun& run, bool terminate) {
    if (terminate) ::kill(run.pid, SIGTERM);
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    ::close(run.output);
    return status;
}

class LogStreamToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << "qv-log-stream is not built";
    }
};

TEST_F(LogStreamToolTest, RefusesOtherCommandLines) {
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{}, {"show"}, {"stream", "--style"}, {"stream", "--level", "debug"}}) {
        ToolRun run = start(arguments);
        int status = finish(run, false);
        // 64 is the usage-error exit code of sysexits, the tool's answer to a command line it does
        // not accept.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 64) << arguments.size();
    }
}

TEST_F(LogStreamToolTest, SaysItIsSubscribedBeforeAnythingElse) {
    ToolRun run = start(monitorArguments);
    std::string line = firstLine(run.output, std::chrono::seconds(3));
    if (line.empty()) {
        int status = finish(run, true);
        // Exiting with status 1 and no output is how the tool reports that no feed can be read,
        // which makes this a skip rather than a failure.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 1) GTEST_SKIP() << "no kernel audit feed is readable here";
        FAIL() << "no first line within 3 s";
    }
    EXPECT_TRUE(line.starts_with("qv-log-stream: following sandbox denials in ")) << line;
    int status = finish(run, true);
    // The tool must still be running after its first line, so only the SIGTERM sent here ends it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST_F(LogStreamToolTest, ExitsAtOnceWhenNoFeedCanBeRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "dropping every privilege to a plain user needs root";
    // Together these preconditions make sure the plain user truly has no feed: root to switch
    // users, a restricted kernel log, and no journal directory.
    std::ifstream restrict("/proc/sys/kernel/dmesg_restrict");
    int restricted = 0;
    if (!(restrict >> restricted) || restricted != 1) GTEST_SKIP() << "the kernel log is readable by any user here";
    if (std::filesystem::exists("/run/systemd/journal")) GTEST_SKIP() << "a plain user may read the journal here";

    // 65534 is passed to start as both the uid and the gid.
    if (!test::userCanExecute(65534, {tool})) GTEST_SKIP() << "the build folder is not reachable for the user nobody";
    // A user without CAP_AUDIT_READ or CAP_SYSLOG.
    ToolRun run = start(monitorArguments, 65534);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(firstLine(run.output, std::chrono::seconds(3)), "");
    int status = finish(run, false);
    // The empty output and the exit must both come well under the 3 s read limit, showing that the
    // tool quits instead of waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
}  // namespace qv
