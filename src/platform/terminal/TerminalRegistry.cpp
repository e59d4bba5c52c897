/*
 * Finds a terminal program for a reference and runs a script in it. A reference is either an
 * absolute path to an executable, whose file name picks the arguments, or a key in a fixed table
 * listing candidate programs in order of preference, each searched for on PATH. openInTerminal
 * spawns the chosen program in a new session with standard input and output on /dev/null. It waits
 * up to a grace period for the program to exit, then reports its status and error output. If the
 * program is still running, a detached thread is left to reap it.
 */
#include "platform/terminal/TerminalRegistry.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

// The environment handed unchanged to the spawned terminal.
extern char** environ;

namespace qv {
namespace {

// A terminal program and the arguments it needs in front of the command it runs.
struct Program {
    const char* file;
    std::vector<std::string> arguments;
};

struct KnownTerminal {
    const char* name;
    std::vector<Program> programs;
};

// Built once on first use. Each entry maps a reference to its display name and the candidate
// programs tried in order; an entry with no programs has a name, but findTerminal never finds a
// program for it.
const std::map<std::string, KnownTerminal>& knownTerminals() {
    static const std::map<std::string, KnownTerminal> table = {
        {"com.apple.Terminal",
         {"Terminal",
          {{"x-terminal-emulator", {"-e"}},
           {"gnome-terminal", {"--"}},
           {"konsole", {"-e"}},
           {"xfce4-terminal", {"-x"}},
           {"kitty", {}},
           {"xterm", {"-e"}}}}},
        // No build of this terminal exists for this system.
        {"com.googlecode.iterm2", {"iTerm", {}}},
        {"com.mitchellh.ghostty", {"Ghostty", {{"ghostty", {"-e"}}}}},
    };
    return table;
}

// How a terminal program found by its path takes the command to run.
std::vector<std::string> argumentsFor(const std::string& file) {
    // Any file name not listed here gets -e.
    if (file == "gnome-terminal") return {"--"};
    if (file == "xfce4-terminal") return {"-x"};
    if (file == "kitty") return {};
    return {"-e"};
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Searches PATH, or a default list when PATH is unset or empty. Relative and empty entries are
// skipped, and the first regular executable file wins.
std::optional<std::string> inPath(const std::string& file) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = folder + "/" + file;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

// The descriptor shares its offset with the child's standard error, which ends past what was
// written, so reading starts over at 0. A failed seek yields empty text.
std::string readAll(int fd) {
    std::string text;
    if (lseek(fd, 0, SEEK_SET) != 0) return text;
    char buffer[4096];
    for (ssize_t count; (count = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(count));
    return text;
}

}  // namespace

std::optional<std::string> knownTerminalName(const std::string& reference) {
    const auto found = knownTerminals().find(reference);
    if (found == knownTerminals().end()) return std::nullopt;
    return found->second.name;
}

std::optional<TerminalCommand> findTerminal(const std::string& reference) {
    // An absolute path must be an executable regular file; its name after the last '/' both names
    // the terminal and chooses its arguments.
    if (reference.starts_with("/")) {
        if (!isExecutableFile(reference)) return std::nullopt;
        const std::string file = reference.substr(reference.rfind('/') + 1);
        return TerminalCommand{file, reference, argumentsFor(file)};
    }
    const auto found = knownTerminals().find(reference);
    if (found == knownTerminals().end()) return std::nullopt;
    // The first program of the entry that is found on PATH is used.
    for (const auto& program : found->second.programs) {
        if (const auto executable = inPath(program.file)) {
            return TerminalCommand{found->second.name, *executable, program.arguments};
        }
    }
    return std::nullopt;
}

TerminalOpening openInTerminal(const TerminalCommand& terminal, const std::string& script,
                               std::chrono::milliseconds grace) {
    TerminalOpening opening;
    // Standard error goes to an anonymous file rather than a pipe: a terminal that keeps running may go on
    // writing there long after this call has stopped reading.
    const int errorFile = memfd_create("terminal-stderr", MFD_CLOEXEC);
    if (errorFile < 0) {
        opening.startError = std::strerror(errno);
        return opening;
    }

    // argv holds the executable, its arguments and then the script as the last word. The pointers
    // into words stay valid as long as words is not changed.
    std::vector<std::string> words{terminal.executable};
    words.insert(words.end(), terminal.arguments.begin(), terminal.arguments.end());
    words.push_back(script);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorFile, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // In the child, SIGINT, SIGQUIT, SIGPIPE, SIGTTOU and SIGTTIN are reset to their defaults and
    // no signal is blocked, whatever this process ignores or blocks. SETSID puts the child in a
    // session of its own.
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGTTOU, SIGTTIN}) sigaddset(&defaults, signal);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    // posix_spawn reports failure through its return value, not through errno.
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        close(errorFile);
        opening.startError = std::strerror(error);
        return opening;
    }

    // Polls every 20 ms until the child exits or the grace period ends. EINTR retries the poll;
    // any other waitpid error stops waiting.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            // Death by a signal is reported as 128 plus the signal number, as shells do.
            opening.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            opening.errorOutput = readAll(errorFile);
            close(errorFile);
            return opening;
        }
        if (ended < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // While the terminal is still running, no status or error output is filled in. A detached
    // thread waits for the terminal so that it does not remain a zombie after it exits.
    close(errorFile);
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return opening;
}

}  // namespace qv
