#include "platform/process/SandboxCheck.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace qv {
namespace {

TEST(SandboxCheckTest, NeedsBothMarkersInTheStatusText) {
    struct Case {
        const char* status;
        bool sandboxed;
    };
    const Case cases[] = {
        {"Name:\tcat\nNoNewPrivs:\t1\nSeccomp:\t2\nSeccomp_filters:\t1\n", true},
        {"NoNewPrivs:\t1\nSeccomp:\t2", true},     // last line without a line feed
        {"NoNewPrivs:\t0\nSeccomp:\t2\n", false},  // a filter without no-new-privileges
        {"NoNewPrivs:\t1\nSeccomp:\t0\n", false},
        {"NoNewPrivs:\t1\nSeccomp:\t1\n", false},          // strict mode is not a session
        {"NoNewPrivs:\t1\nSeccomp_filters:\t2\n", false},  // a longer key is not the key
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SandboxCheck::statusShowsSandbox(c.status), c.sandboxed) << c.status;
}

TEST(SandboxCheckTest, AnOrdinaryOrMissingProcessIsNotSandboxed) {
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    EXPECT_FALSE(SandboxCheck::isSandboxed(child));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(SandboxCheck::isSandboxed(child));  // gone
    EXPECT_FALSE(SandboxCheck::isSandboxed(0));
}

}  // namespace
}  // namespace qv
