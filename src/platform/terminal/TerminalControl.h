#pragma once

#include <sys/types.h>
#include <string_view>

// The controlling terminal of a command line session that hands it to a sandboxed child and takes it back.
namespace qv {

// Writes the text and one "\n" to standard error in a single write.
void writeToStandardError(std::string_view text);

// Makes the process group of `pid` the foreground group of the terminal on standard input and sends it
// SIGCONT. Does nothing when standard input is no terminal; from then on SIGTTOU is ignored. Never fails.
void handTerminal(pid_t pid);

// Makes this process's own group the foreground group again, when standard input is a terminal (SIGTTOU is
// ignored first, so a background caller is not stopped by asking).
void takeTerminalBack();

}  // namespace qv
