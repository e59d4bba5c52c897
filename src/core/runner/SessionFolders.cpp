/*
 * Creates the per-launch session folders under the home folder and removes abandoned ones.
 * `createSessionFolder` makes sure ".qv" and the sessions folder exist with 0700, sweeps, then
 * creates a folder with a random eight-hexadecimal-digit name. The sweep keeps an entry while its
 * pid file names a live process, or while it was modified within the last 300 s.
 */
#include "core/files/FileKit.h"
#include "core/runner/SandboxRunner.h"
#include "core/runner/SessionRegistry.h"
#include "platform/random/SecureRandom.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace qv::SandboxRunner {
namespace {

constexpr double staleAfterSeconds = 300.0;

// Creates one folder with 0700; an existing folder is fine.
void createPrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) {
        // chmod sets 0700 in full whatever the umask removed from mkdir's mode.
        chmod(path.c_str(), 0700);
        return;
    }
    const int error = errno;
    struct stat info {};
    // An existing directory is accepted with its mode unchanged; an existing non-directory or any
    // other error throws with mkdir's errno.
    if (error == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    throw std::system_error(error, std::generic_category(), "could not create the folder " + path);
}

}  // namespace

void sweepStaleSessions(const std::string& sessionsFolder, std::chrono::system_clock::time_point now) {
    for (const auto& entry : FileKit::listDirectory(sessionsFolder)) {
        const std::string path = FileKit::join({sessionsFolder, entry.name});
        // A link is never a session of ours: its target is not read, and only the link itself is removed.
        if (!entry.isSymlink) {
            const auto pid = SessionRegistry::readPid(path + "/pid");
            // kill with signal 0 only tests the process. A process that cannot be signalled
            // (EPERM) does not count as alive here, so its entry falls through to the age test.
            if (pid && kill(*pid, 0) == 0) continue;
        }
        struct stat info {};
        // lstat gives a link's own modification time, never its target's.
        if (lstat(path.c_str(), &info) != 0) continue;
        const auto modified =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        // For example an entry modified 299 s or exactly 300 s ago stays, and one modified 301 s
        // ago is removed.
        if (std::chrono::duration<double>(now - modified).count() <= staleAfterSeconds) continue;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

std::string createSessionFolder(const std::string& home) {
    const std::string qvFolder = FileKit::join({home, ".qv"});
    const std::string sessions = SessionRegistry::folder(home);
    createPrivateFolder(qvFolder);
    createPrivateFolder(sessions);
    sweepStaleSessions(sessions, std::chrono::system_clock::now());
    const std::string folder = FileKit::join({sessions, SecureRandom::string("0123456789abcdef", 8)});
    // No EEXIST tolerance here: a clash with an existing name throws rather than reusing someone's
    // folder.
    if (mkdir(folder.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "could not create the session folder " + folder);
    }
    chmod(folder.c_str(), 0700);
    return folder;
}

}  // namespace qv::SandboxRunner
