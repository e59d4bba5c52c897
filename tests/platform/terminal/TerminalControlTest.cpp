/*
 * Checks two terminal helpers while a standard descriptor is swapped out. Each message written to
 * standard error must end in exactly one line feed. Handing the terminal to a process and taking
 * it back must leave the SIGTTOU handler as it was when standard input is not a terminal.
 */
#include "platform/terminal/TerminalControl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace qv {
namespace {

// Runs `body` with one standard descriptor replaced, then puts the original back.
template <typename Body>
void withDescriptor(int target, int replacement, Body body) {
    // The duplicate keeps the original open while target is redirected, so it can be restored and
    // then closed.
    const int saved = dup(target);
    dup2(replacement, target);
    body();
    dup2(saved, target);
    close(saved);
}

TEST(TerminalControlTest, StandardErrorGetsOneLinePerMessage) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    withDescriptor(STDERR_FILENO, pipeFds[1], [] {
        writeToStandardError("qv: no such launcher");
        // An empty message still writes its line feed.
        writeToStandardError("");
    });
    close(pipeFds[1]);
    char buffer[128];
    // A failed read is clamped to zero bytes so that the comparison still runs.
    const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
    close(pipeFds[0]);
    EXPECT_EQ(std::string(buffer, std::size_t(std::max<ssize_t>(count, 0))), "qv: no such launcher\n\n");
}

TEST(TerminalControlTest, NoTerminalOnStandardInputChangesNothing) {
    struct sigaction before {};
    sigaction(SIGTTOU, nullptr, &before);
    const int file = open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    withDescriptor(STDIN_FILENO, file, [] {
        handTerminal(getpid());
        takeTerminalBack();
    });
    close(file);
    struct sigaction after {};
    sigaction(SIGTTOU, nullptr, &after);
    // Only the handler is compared; a leftover change to SIGTTOU handling would show up here.
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace qv
