/*
 * Moves a file or folder into the freedesktop-style home trash of a given home folder. moveToTrash
 * checks the item with lstat, derives its absolute, normalised path and its name, and creates the
 * "files" and "info" folders. It then claims a free name by creating that name's .trashinfo file
 * exclusively. Only after the info text is written and synced does it rename the item into
 * "files", or copy and then remove it when the rename crosses file systems. Each failure releases
 * the claimed info file before throwing, except when a copied original cannot be fully removed.
 */
#include "platform/trash/Trash.h"

#include "platform/files/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace qv::Trash {
namespace fs = std::filesystem;
namespace {

// Wraps an errno value in a std::system_error of the generic category, so callers get the code the
// POSIX call reported, with `what` naming the path involved.
[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// create_directories also creates missing parents and treats an existing folder as success; the
// chmod to 0700 applies only to `path` itself, not to parents it created.
void makeFolder(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw std::system_error(error, path);
    ::chmod(path.c_str(), 0700);
}

// The path as a URI path: every byte but the unreserved characters and "/" percent-encoded.
std::string encodePath(const std::string& path) {
    // Each byte that is escaped becomes "%" plus its high and low hex digits, so a space (0x20)
    // becomes "%20".
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// Local time to the second with no zone offset, in the form YYYY-MM-DDThh:mm:ss; its 19 characters
// fit the 32-byte buffer.
std::string localTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// "name", then "stem.2ext", "stem.3ext", ...; a leading dot does not start an extension.
std::string candidateName(const std::string& name, int number) {
    // Worked cases: ("notes", 2) gives "notes.2"; (".bashrc", 2) gives ".bashrc.2" because the dot
    // is at 0; ("a.tar.gz", 3) uses the last dot and gives "a.tar.3.gz".
    if (number == 1) return name;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(number);
    return name.substr(0, dot) + "." + std::to_string(number) + name.substr(dot);
}

}  // namespace

std::string folder(const std::string& home) { return (fs::path(home) / ".local/share/Trash").string(); }

std::string moveToTrash(const std::string& path, const std::string& home) {
    struct stat item {};
    // lstat rather than stat, so a symbolic link is found, and later moved, as the link itself,
    // even when its target is gone.
    if (::lstat(path.c_str(), &item) != 0) fail(errno, path);
    fs::path original = fs::absolute(fs::path(path)).lexically_normal();
    // A path ending in "/" normalises to an empty filename, so "/tmp/x/" falls back to "/tmp/x"
    // and the name "x"; "/" stays nameless and is refused below.
    if (!original.has_filename()) original = original.parent_path();
    const std::string name = original.filename().string();
    if (name.empty() || name == "." || name == "..") fail(EINVAL, path);

    const std::string files = folder(home) + "/files";
    const std::string info = folder(home) + "/info";
    makeFolder(files);
    makeFolder(info);

    // Claim a name by creating its info file exclusively, so two callers never pick the same one.
    for (int number = 1;; ++number) {
        const std::string trashedName = candidateName(name, number);
        const std::string infoPath = info + "/" + trashedName + ".trashinfo";
        const std::string target = files + "/" + trashedName;
        // O_EXCL makes the create fail with EEXIST when the name is already claimed, either by an
        // earlier item or by a concurrent caller; the loop then tries the next number.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            fail(errno, infoPath);
        }
        struct stat occupied {};
        // The info name was free but "files" already holds that name, for example an entry without
        // its info file, so the claim is released and the next number is tried.
        if (::lstat(target.c_str(), &occupied) == 0) {
            ::close(fd);
            ::unlink(infoPath.c_str());
            continue;
        }
        const std::string text =
            "[Trash Info]\nPath=" + encodePath(original.string()) + "\nDeletionDate=" + localTimestamp() + "\n";
        const bool written = FileIO::writeAll(fd, text) && ::fsync(fd) == 0;
        // errno is saved before close, which may overwrite it.
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.c_str());
            fail(writeError, infoPath);
        }
        // EXDEV means the Trash is on another file system; any other rename error releases the
        // claim and leaves the item in place.
        if (::rename(original.c_str(), target.c_str()) != 0) {
            const int error = errno;
            if (error != EXDEV) {
                ::unlink(infoPath.c_str());
                fail(error, path);
            }
            // Another file system: copy everything (links as links), then remove the original. When the
            // removal fails part way, the complete copy and its info file stay in the Trash.
            std::error_code copyError;
            fs::copy(original, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
            // A failed copy removes whatever part of it was made and the claimed info file, so the
            // original stays untouched and the Trash holds nothing of it.
            if (copyError) {
                std::error_code ignored;
                fs::remove_all(target, ignored);
                ::unlink(infoPath.c_str());
                throw std::system_error(copyError, path);
            }
            std::error_code removeError;
            fs::remove_all(original, removeError);
            if (removeError) throw std::system_error(removeError, path);
        }
        // The returned path is inside "files", under the claimed name.
        return target;
    }
}

}  // namespace qv::Trash
