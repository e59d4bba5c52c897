#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv {

// Runs the executable at `path` (no PATH search, no shell) with `arguments`, standard input and standard
// error on /dev/null, and returns its standard output decoded as UTF-8 and trimmed of white space and
// line breaks, whatever its exit status. Returns nothing when it cannot be started, ends by a signal,
// prints text that is not UTF-8, or has not both exited and closed its output after `timeoutSeconds`:
// it is then sent SIGTERM and, still running 2 s later, SIGKILL. Never blocks much longer than the
// time-out plus those grace periods.
std::optional<std::string> capture(const std::string& path, const std::vector<std::string>& arguments,
                                   double timeoutSeconds);

// The PATH of the user's login shell ($SHELL, or /bin/zsh when that names no file), started from an
// empty environment with only HOME and TERM: first interactive with 3 s, then non-interactive with 10 s.
// Nothing when neither run prints a PATH that begins with "/". No cache: every call starts the shell.
std::optional<std::string> loginShellPATH(const std::string& home);

}  // namespace qv
