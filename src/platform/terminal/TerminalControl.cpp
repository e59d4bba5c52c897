#include "platform/terminal/TerminalControl.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qv {

void writeToStandardError(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

void handTerminal(pid_t pid) {
    if (!isatty(STDIN_FILENO)) return;
    signal(SIGTTOU, SIG_IGN);
    const pid_t group = getpgid(pid);
    if (group <= 0) return;
    if (tcsetpgrp(STDIN_FILENO, group) == 0) kill(-group, SIGCONT);
}

void takeTerminalBack() {
    if (!isatty(STDIN_FILENO)) return;
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpgrp());
}

}  // namespace qv
