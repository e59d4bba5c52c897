/*
 * Opens a file only when it turns out to be a regular file. It opens non-blocking and
 * close-on-exec, checks the type, then switches back to blocking; the append variant first creates
 * any missing parent folders.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/files/FileKit.h"

namespace qv::FileKit {

int openRegularFile(const std::string& path, int flags, mode_t mode) {
    // Opening a pipe without O_NONBLOCK waits for its other end, which may never come.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    struct stat status {};
    const int statusFlags = ::fcntl(fd, F_GETFL);
    // A descriptor that is not a regular file, or whose flags cannot be read or restored, is
    // closed, so the caller gets -1 and owns nothing.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || statusFlags < 0 ||
        ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openForAppend(const std::string& path, int access) {
    std::error_code ignored;
    // Errors here are ignored; if the parent still does not exist, the open below fails and
    // returns -1.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return openRegularFile(path, access | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
}

}  // namespace qv::FileKit
