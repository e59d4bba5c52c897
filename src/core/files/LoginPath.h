#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/catalog/AppDefinition.h"

// The PATH folders of the user's login shell, per home folder, and executable lookup in them. The answer is
// kept for the life of the process (until `reset`), since asking the shell can take seconds. The command line
// tool run from a terminal uses the PATH it inherited instead, without starting a shell.
namespace qv::LoginPath {

struct Answer {
    // The PATH folders in PATH order, repeats kept, no empty entries.
    std::vector<std::string> directories;
    // They came from this process's own environment rather than from the login shell.
    bool inherited = false;

    bool operator==(const Answer&) const = default;
};

// Used when the login shell gives no PATH.
inline constexpr const char* fallbackPATH = "/usr/bin:/bin:/usr/sbin:/sbin";

// The answer for a home folder: cached, or computed and stored.
Answer answer(const std::string& home);

// The executable a command name stands for: a name with "/" is taken as a path (an executable file, not a
// folder); a plain name is looked up in the answer's folders and, when they were inherited and miss it, in the
// login shell's folders as well. The name is used as given.
std::optional<std::string> executable(const std::string& name, const std::string& home);

// The modes of the table whose definition has a `command` that `executable` finds.
std::set<std::string> installed(const AppTable& apps, const std::string& home);

// Forgets every cached answer (a forced refresh of the installed tools).
void reset();

// The PATH of this process's environment, when set.
std::optional<std::string> environmentPATH();

// The inherited PATH when it can stand for the user's own: the command line tool with a terminal, and a PATH
// that is set, not empty and not the bare default `fallbackPATH`.
std::optional<std::string> inheritedPATH(bool commandLine, bool terminal, const std::optional<std::string>& path);

// A PATH text split at ":", empty parts dropped, order and repeats kept.
std::vector<std::string> directories(const std::string& pathText);

// The first folder's entry of that name that is an executable file (folders are passed over).
std::optional<std::string> firstExecutable(const std::string& name, const std::vector<std::string>& directories);

// For an inherited answer: its folders followed by the login shell's folders it lacks, stored as a
// non-inherited answer. A non-inherited answer, or a shell that gives nothing, returns the answer's folders.
std::vector<std::string> widenedDirectories(const std::string& home);

// Where the answers come from; tests replace them to run without a shell or a terminal.
struct Sources {
    std::function<std::optional<std::string>(const std::string& home)> loginShellPATH;
    std::function<bool()> isCommandLine;
    std::function<bool()> hasTerminal;
    std::function<std::optional<std::string>()> environmentPATH;
};
// The real ones: the login shell, this process's arguments, "/dev/tty" and the environment.
Sources systemSources();
void useSources(Sources sources);

}  // namespace qv::LoginPath
