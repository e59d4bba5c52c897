/*
 * Decides which PATH folders to search for a home folder and looks up executables in them. On a
 * cache miss, answer asks the current Sources whether this is the command line tool with a
 * terminal. It uses the inherited PATH when inheritedPATH accepts it, and otherwise the login
 * shell's PATH or fallbackPATH. The cache and the Sources share one process-wide State behind a
 * mutex, but the slow sources are called with the lock released. widenedDirectories can later
 * replace an inherited answer with a merged, non-inherited one.
 */
#include "core/files/LoginPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/cli/Headless.h"
#include "core/files/FileKit.h"
#include "core/system/SystemTool.h"
#include "platform/process/ProcessProbes.h"

namespace qv::LoginPath {

namespace {

// The sources start as the real system ones and useSources may swap them, so every read copies
// them under the lock through currentSources.
struct State {
    std::mutex lock;
    std::map<std::string, Answer> cache;
    Sources sources = systemSources();
};

State& state() {
    static State instance;
    return instance;
}

Sources currentSources() {
    std::lock_guard guard(state().lock);
    return state().sources;
}

void store(const std::string& home, const Answer& answer) {
    std::lock_guard guard(state().lock);
    state().cache[home] = answer;
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    // Folders are rejected first because access with X_OK also succeeds on a searchable folder.
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool openTerminal() {
    // Succeeds only when the process has a controlling terminal; the descriptor is closed at once
    // because only whether the open succeeds matters.
    const int fd = ::open("/dev/tty", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

Sources systemSources() {
    return Sources{
        [](const std::string& home) { return loginShellPATH(home); },
        [] { return Headless::isCommandLine(processArguments(::getpid())); },
        openTerminal,
        [] { return LoginPath::environmentPATH(); },
    };
}

// Cached answers are kept, so reset is also needed if answers from the earlier sources must not be
// returned.
void useSources(Sources sources) {
    std::lock_guard guard(state().lock);
    state().sources = std::move(sources);
}

Answer answer(const std::string& home) {
    {
        std::lock_guard guard(state().lock);
        if (const auto found = state().cache.find(home); found != state().cache.end()) return found->second;
    }
    // The shell and the terminal are asked outside the lock: two threads that miss together may both ask,
    // and the later answer is kept.
    const Sources sources = currentSources();
    Answer result;
    const bool commandLine = sources.isCommandLine();
    // hasTerminal is only called for the command line tool.
    const bool terminal = commandLine && sources.hasTerminal();
    // For example, the command line tool in a terminal with PATH "/opt/bin:/usr/bin" gets
    // {"/opt/bin", "/usr/bin"} marked inherited; without a terminal, or with a PATH equal to
    // fallbackPATH, the login shell is asked instead.
    if (auto inherited = inheritedPATH(commandLine, terminal, sources.environmentPATH())) {
        result = {directories(*inherited), true};
    } else {
        // A shell that gives no PATH yields the fallbackPATH folders, marked non-inherited, so
        // executable never widens them.
        result = {directories(sources.loginShellPATH(home).value_or(fallbackPATH)), false};
    }
    store(home, result);
    return result;
}

std::optional<std::string> executable(const std::string& name, const std::string& home) {
    // A name with a slash skips PATH and the cache; a relative one such as "bin/tool" is checked
    // against the current working folder.
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return name;
        return std::nullopt;
    }
    const Answer found = answer(home);
    if (auto path = firstExecutable(name, found.directories)) return path;
    // Only an inherited answer gets this second search, which may start the login shell and
    // overwrite the cached answer.
    if (found.inherited) return firstExecutable(name, widenedDirectories(home));
    return std::nullopt;
}

std::set<std::string> installed(const AppTable& apps, const std::string& home) {
    std::set<std::string> modes;
    for (const auto& [mode, definition] : apps) {
        // Entries without a command are never counted as installed.
        if (definition.command && executable(*definition.command, home)) modes.insert(mode);
    }
    return modes;
}

// Only answers are cleared; the sources set by useSources stay.
void reset() {
    std::lock_guard guard(state().lock);
    state().cache.clear();
}

std::optional<std::string> environmentPATH() {
    const char* value = std::getenv("PATH");
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> inheritedPATH(bool commandLine, bool terminal, const std::optional<std::string>& path) {
    // For example, an app run without the command line tool, or a PATH of "" or exactly
    // "/usr/bin:/bin:/usr/sbin:/sbin", gives nothing.
    if (!commandLine || !terminal || !path || path->empty() || *path == fallbackPATH) return std::nullopt;
    return path;
}

std::vector<std::string> directories(const std::string& pathText) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    // The loop runs once more when start equals the size so the last part is handled: "/a::/b:"
    // gives {"/a", "/b"}, and "" gives no folders.
    while (start <= pathText.size()) {
        std::size_t end = pathText.find(':', start);
        if (end == std::string::npos) end = pathText.size();
        if (end > start) folders.push_back(pathText.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::optional<std::string> firstExecutable(const std::string& name, const std::vector<std::string>& directories) {
    for (const std::string& folder : directories) {
        const std::string candidate = FileKit::join({folder, name});
        // An entry of that name that is a folder is passed over so the search goes on to later
        // folders.
        if (isFolder(candidate)) continue;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> widenedDirectories(const std::string& home) {
    // Going through answer computes and caches a missing entry first; a non-inherited answer is
    // returned unchanged.
    const Answer current = answer(home);
    if (!current.inherited) return current.directories;
    const std::optional<std::string> shell = currentSources().loginShellPATH(home);
    if (!shell) return current.directories;
    std::vector<std::string> folders = current.directories;
    // Shell folders are appended in shell order when the inherited list lacks them, but repeats
    // within the shell list stay: inherited {"/a"} with shell "/b:/a:/b" gives {"/a", "/b", "/b"}.
    for (const std::string& folder : directories(*shell)) {
        if (std::find(current.directories.begin(), current.directories.end(), folder) == current.directories.end()) {
            folders.push_back(folder);
        }
    }
    // Stored as non-inherited, so executable stops widening this home until reset.
    store(home, {folders, false});
    return folders;
}

}  // namespace qv::LoginPath
