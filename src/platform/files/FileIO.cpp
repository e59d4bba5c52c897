#include "platform/files/FileIO.h"

#include "platform/files/Descriptor.h"
#include "platform/random/SecureRandom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qv::FileIO {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> read(const std::string& path, size_t limit) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<unsigned long long>(info.st_size) > limit) return std::nullopt;
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<size_t>(got));
        // Files that report no size (those of /proc) or grow while read are held to the limit too.
        if (content.size() > limit) return std::nullopt;
    }
    return content;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

void writeAtomically(const std::string& path, std::string_view bytes, Access access) {
    const std::string folder = folderOf(path);
    // A replaced regular file keeps its permission bits; a new one gets 0666 less the umask, or 0600.
    std::optional<mode_t> keptMode;
    struct stat existing {};
    if (access == Access::standard && ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        keptMode = existing.st_mode & 07777;
    }

    // A name nobody else uses: concurrent writers of the same file each get their own temporary file.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder + "/." + nameOf(path) + "." + SecureRandom::string("0123456789abcdef", 12) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    access == Access::ownerOnly ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 16)) fail(errno, path);
    }
    Descriptor file(fd);
    auto abandon = [&](int error) {
        ::unlink(temporary.c_str());
        fail(error, path);
    };

    if (keptMode && ::fchmod(file.get(), *keptMode) != 0) abandon(errno);
    if (!writeAll(file.get(), bytes)) abandon(errno);
    if (::fsync(file.get()) != 0) abandon(errno);
    if (const int error = file.close(); error != 0) abandon(error);
    if (::rename(temporary.c_str(), path.c_str()) != 0) abandon(errno);

    // Make the rename itself durable; a folder that cannot be synced does not undo the write.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace qv::FileIO
