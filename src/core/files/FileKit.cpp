/*
 * Path and folder helpers over POSIX calls, with ICU repairing UTF-8. home, join, standardize,
 * expand and resolve produce absolute paths, and standardize touches the file system only when it
 * meets "..". listDirectory reads a folder, entries serves that listing through the calling
 * thread's ListingCache, which ListingCacheScope installs and removes, and names keeps only the
 * names. readTail, stamp and mountPoints read a file's end, its status and the mount table. Names
 * and text read from the system pass through repairUtf8 before they are returned.
 */
#include "core/files/FileKit.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "core/text/TextTrim.h"

namespace qv::FileKit {

namespace {

// Each thread has its own slot, empty until a scope or setCurrentListingCache fills it.
thread_local std::shared_ptr<ListingCache> threadListingCache;

bool isAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::optional<std::string> accountHome() {
    // sysconf returns -1 when the system gives no size, so 16384 bytes is used instead.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An error, an unknown user and a null home directory all give nothing, so home falls through
    // to "/".
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

// Empty components are dropped, so "/a//b/" gives {"a","b"}. The leading slash is lost, and
// callers track absoluteness themselves.
std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// lstat counts a dangling link as existing.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::optional<std::string> realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// "/a/b" gives "/a", while "/a" and a text without any slash give "/".
std::string parentOf(const std::string& absolute) {
    const size_t slash = absolute.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return absolute.substr(0, slash);
}

// Undoes the octal escapes (\040 for a blank and so on) of /proc/self/mountinfo fields.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs three following characters that are all octal: "\040" becomes byte 32. A
        // backslash without them is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::unordered_set<std::string> readMountPoints() {
    std::unordered_set<std::string> points;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // Fields: mount id, parent id, major:minor, root, mount point, ...
        std::istringstream fields(line);
        std::string skipped, mountPoint;
        // The fifth whitespace-separated field is the mount point. Lines with fewer fields are
        // skipped.
        if (fields >> skipped >> skipped >> skipped >> skipped >> mountPoint) {
            std::string decoded = unescapeMountField(mountPoint);
            // Truncating to 1024 bytes may cut a multibyte character, and repairUtf8 then turns
            // the cut tail into U+FFFD.
            if (decoded.size() > 1024) decoded.resize(1024);
            points.insert(repairUtf8(decoded));
        }
    }
    return points;
}

}  // namespace

std::shared_ptr<ListingCache> currentListingCache() { return threadListingCache; }

void setCurrentListingCache(std::shared_ptr<ListingCache> cache) { threadListingCache = std::move(cache); }

ListingCacheScope::ListingCacheScope() {
    // installed_ records ownership, so a nested scope leaves the outer scope's cache in place when
    // it ends.
    if (!threadListingCache) {
        threadListingCache = std::make_shared<ListingCache>();
        installed_ = true;
    }
}

ListingCacheScope::~ListingCacheScope() {
    if (installed_) threadListingCache.reset();
}

std::string home() {
    // HOME is used only when it is absolute; the account entry comes next, and "/" is the last
    // resort.
    if (const char* value = std::getenv("HOME"); value != nullptr && isAbsolute(value)) return value;
    if (auto account = accountHome(); account && isAbsolute(*account)) return *account;
    return "/";
}

std::string join(const std::vector<std::string>& parts) {
    std::string result;
    for (const std::string& part : parts) {
        // The first part is taken as it is, even when empty: {"", "a"} gives "a".
        if (result.empty()) {
            result = part;
            continue;
        }
        // Empty parts after the first are skipped. {"/a/", "b/"} first gives "/a//b/", which the
        // loop below reduces to "/a/b".
        if (part.empty()) continue;
        std::string combined = result + "/" + part;
        // Collapse doubled separators and drop a trailing one, as the path-component append does.
        std::string fixed;
        fixed.reserve(combined.size());
        for (char c : combined) {
            if (c == '/' && !fixed.empty() && fixed.back() == '/') continue;
            fixed.push_back(c);
        }
        // The size check keeps the root: {"/", ""} stays "/".
        if (fixed.size() > 1 && fixed.back() == '/') fixed.pop_back();
        result = std::move(fixed);
    }
    return result;
}

std::string standardize(const std::string& path) {
    if (path.empty()) return path;
    const bool absolute = isAbsolute(path);
    std::vector<std::string> kept;
    for (std::string& component : splitComponents(path)) {
        if (component == ".") continue;
        // In a relative path ".." is kept as a component, so "a/../b" stays "a/../b".
        if (component == ".." && absolute) {
            // Step up from the real parent: where the path so far exists, its links are resolved first.
            std::string sofar = "/" + join(kept);
            // ".." at the root is dropped, so "/.." gives "/".
            if (kept.empty()) continue;
            // With /x/l linking to /y/z, "/x/l/.." resolves to /y/z and continues from /y. A path
            // that does not exist steps up lexically.
            if (exists(sofar)) {
                if (auto real = realPath(sofar)) {
                    kept = splitComponents(parentOf(*real));
                    continue;
                }
            }
            kept.pop_back();
            continue;
        }
        kept.push_back(std::move(component));
    }
    std::string joined;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) joined.push_back('/');
        joined += kept[i];
    }
    if (absolute) return "/" + joined;
    // A relative path that collapses to nothing gives ".".
    return joined.empty() ? "." : joined;
}

std::string expand(const std::string& text, const std::string& home) {
    const std::string trimmed = text::trimBlanks(text);
    // Only "~" and "~/..." are special. "~user" is taken as a relative name below home.
    if (trimmed == "~") return home;
    if (trimmed.rfind("~/", 0) == 0) return join({home, trimmed.substr(2)});
    if (isAbsolute(trimmed)) return standardize(trimmed);
    return standardize(join({home, trimmed}));
}

std::string resolve(const std::string& argument, const std::string& base) {
    const std::string trimmed = text::trimBlanks(argument);
    // A text of blanks only trims to empty and comes back as the original blanks.
    if (trimmed.empty() || isAbsolute(trimmed) || trimmed == "~" || trimmed.rfind("~/", 0) == 0) return argument;
    return standardize(join({base, trimmed}));
}

std::vector<DirEntry> listDirectory(const std::string& folder) {
    std::vector<DirEntry> result;
    DIR* stream = ::opendir(folder.c_str());
    if (stream == nullptr) return result;
    while (const dirent* entry = ::readdir(stream)) {
        // strnlen caps a name at 1024 bytes.
        const std::string_view stored(entry->d_name, ::strnlen(entry->d_name, 1024));
        if (stored == "." || stored == "..") continue;
        DirEntry item;
        item.name = repairUtf8(stored);
        switch (entry->d_type) {
            case DT_DIR:
                item.isDirectory = true;
                break;
            case DT_LNK:
                item.isSymlink = true;
                break;
            // When the stream gives no type, lstat decides. If lstat fails, both flags stay false,
            // as they do for regular files and other types.
            case DT_UNKNOWN: {
                struct stat status {};
                const std::string full = folder + "/" + std::string(stored);
                if (::lstat(full.c_str(), &status) == 0) {
                    item.isDirectory = S_ISDIR(status.st_mode);
                    item.isSymlink = S_ISLNK(status.st_mode);
                }
                break;
            }
            default:
                break;
        }
        result.push_back(std::move(item));
    }
    ::closedir(stream);
    return result;
}

std::vector<DirEntry> entries(const std::string& folder) {
    // The caller gets a copy of the cached vector, so changing it leaves the cache untouched.
    const std::shared_ptr<ListingCache> cache = threadListingCache;
    if (!cache) return listDirectory(folder);
    if (auto found = cache->listings.find(folder); found != cache->listings.end()) return found->second;
    // A failed read is cached as an empty listing and stays empty until the cache is removed.
    return cache->listings.emplace(folder, listDirectory(folder)).first->second;
}

std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> result;
    for (DirEntry& entry : entries(folder)) result.push_back(std::move(entry.name));
    return result;
}

const std::unordered_set<std::string>& mountPoints() {
    // The static is initialised on the first call only, so mounts made later are never seen.
    static const std::unordered_set<std::string> points = readMountPoints();
    return points;
}

std::optional<std::string> readTail(const std::string& path, std::int64_t maxBytes) {
    if (maxBytes < 0) maxBytes = 0;
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) size = 0;
    // With a size of 100 and maxBytes of 30, reading starts at 70. A maxBytes of 0 starts at the
    // end, reads nothing and returns nothing. The start may fall inside a UTF-8 character, which
    // repair turns into U+FFFD.
    const off_t start = size > maxBytes ? size - static_cast<off_t>(maxBytes) : 0;
    ::lseek(fd, start, SEEK_SET);
    std::string bytes;
    char buffer[65536];
    // Reading goes on until end of file, so a file that grows meanwhile can yield more than
    // maxBytes.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (bytes.empty()) return std::nullopt;
    return repairUtf8(bytes);
}

std::optional<std::string> stamp(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // stat follows links, so the stamp describes the link's target.
    return fmt::format("{}.{}-{}-{}", static_cast<long long>(status.st_mtim.tv_sec),
                       static_cast<long long>(status.st_mtim.tv_nsec), static_cast<long long>(status.st_size),
                       static_cast<unsigned long long>(status.st_ino));
}

bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    int64_t index = 0;
    while (index < length) {
        // ASCII bytes skip ICU. U8_NEXT moves index past one sequence and sets c negative when the
        // sequence is ill-formed.
        if (data[index] < 0x80) {
            ++index;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(data, index, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string repairUtf8(std::string_view bytes) {
    bool ascii = true;
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Pure ASCII is returned as it is. Any other text makes a round trip through ICU's UTF-16
    // string.
    if (ascii) return std::string(bytes);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(out);
    return out;
}

}  // namespace qv::FileKit
