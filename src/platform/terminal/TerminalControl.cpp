/*
 * Writes lines to standard error and moves the terminal's foreground group between this process
 * and a child.
 */
#include "platform/terminal/TerminalControl.h"

#include "platform/files/FileIO.h"

#include <signal.h>
#include <unistd.h>

#include <string>

namespace qv {

void writeToStandardError(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    FileIO::writeAll(STDERR_FILENO, line);
}

void handTerminal(pid_t pid) {
    if (!isatty(STDIN_FILENO)) return;
    signal(SIGTTOU, SIG_IGN);
    const pid_t group = getpgid(pid);
    if (group <= 0) return;
    // SIGCONT goes to the whole group through the negative pid, and only when the hand-over
    // succeeded.
    if (tcsetpgrp(STDIN_FILENO, group) == 0) kill(-group, SIGCONT);
}

void takeTerminalBack() {
    if (!isatty(STDIN_FILENO)) return;
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpgrp());
}

}  // namespace qv
