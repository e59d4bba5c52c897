#pragma once

#include <sys/types.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Small file-system helpers shared by every subsystem. Nothing here throws: a failing file-system call turns
// into an empty list, an absent result or an unchanged input.
namespace qv::FileKit {

// One entry of a folder as the directory stream delivers it.
struct DirEntry {
    // The stored name, decoded as UTF-8 with invalid bytes replaced by U+FFFD (at most 1024 stored bytes).
    std::string name;
    // The entry itself is a folder; a symbolic link to a folder is not.
    bool isDirectory = false;
    // The entry itself is a symbolic link.
    bool isSymlink = false;

    bool operator==(const DirEntry&) const = default;
};

// Listings remembered on one thread, keyed by the folder text exactly as passed to `entries` (not normalised).
// Listings are never refreshed while the cache is installed.
struct ListingCache {
    std::unordered_map<std::string, std::vector<DirEntry>> listings;
};

// The listing cache installed on the calling thread, or null.
std::shared_ptr<ListingCache> currentListingCache();
// Installs a cache on the calling thread; null removes it.
void setCurrentListingCache(std::shared_ptr<ListingCache> cache);

// Keeps a listing cache installed on the calling thread for the life of the object: a cache that is
// already installed is reused and left in place; otherwise a fresh one is installed and removed again.
class ListingCacheScope {
public:
    ListingCacheScope();
    ~ListingCacheScope();
    ListingCacheScope(const ListingCacheScope&) = delete;
    ListingCacheScope& operator=(const ListingCacheScope&) = delete;

private:
    bool installed_ = false;
};

// The home folder: HOME when it is an absolute path, else the account's home directory. An empty or relative
// HOME counts as unset. Read anew on each call; callers take it once and pass it on.
std::string home();

// The parts joined as a path: one "/" between parts, no doubled or trailing "/" (the root stays "/").
// An empty text so far takes the next part unchanged; no parts give the empty text.
std::string join(const std::vector<std::string>& parts);

// A user's path made absolute: "~" is `home` as passed, "~/rest" is home joined with rest (not standardised),
// "/..." is standardised, anything else (the empty text too) is taken below home and standardised.
// Blanks at both ends are removed first; line breaks are kept.
std::string expand(const std::string& text, const std::string& home);

// A command-line argument made absolute against `base`. Empty, absolute and "~" texts are returned exactly as
// given (untrimmed, unexpanded); other texts are trimmed, joined to base and standardised.
std::string resolve(const std::string& argument, const std::string& base);

// Path standardisation: doubled separators and "." steps collapse, a trailing "/" is dropped, and in an
// absolute path each ".." steps up from the real parent (symbolic links resolved where the path exists).
std::string standardize(const std::string& path);

// The entries of a folder in stream order without "." and ".."; empty when it cannot be read. Never cached.
std::vector<DirEntry> listDirectory(const std::string& folder);
// As `listDirectory`, through the calling thread's listing cache when one is installed.
std::vector<DirEntry> entries(const std::string& folder);
// The names of `entries(folder)`, in the same order.
std::vector<std::string> names(const std::string& folder);

// The mount point of every file system mounted when first asked ("/" included); computed once per process.
const std::unordered_set<std::string>& mountPoints();

// Opens a path with `flags` only when a regular file stands there, without ever waiting on a pipe put in its
// place (a link is followed unless `flags` holds O_NOFOLLOW). The descriptor is close-on-exec and blocking;
// -1 when the path cannot be opened or is no regular file.
int openRegularFile(const std::string& path, int flags, mode_t mode = 0);

// Opens a file for appending with `access` (O_WRONLY or O_RDWR), creating its folder and the file (0600) when
// missing. Logs live where sessions may write, so only a regular file at the path itself is taken, never the
// target of a link nor a pipe: -1 then, as for any other failure.
int openForAppend(const std::string& path, int access);

// The last `maxBytes` bytes of a regular file (links followed) as UTF-8 (invalid sequences replaced); nothing
// when it is no regular file, cannot be opened or read, or yields no data. A negative count reads as 0.
std::optional<std::string> readTail(const std::string& path, std::int64_t maxBytes);

// "<mtime seconds>.<mtime nanoseconds>-<size>-<inode>" of a path (links followed); nothing without status.
// Only compared for equality: a different stamp means the file changed or was replaced.
std::optional<std::string> stamp(const std::string& path);

// A folder list with "*" expanded: each text is expanded with `expand`; a text whose last component holds a
// "*" becomes the folders in its (literal) parent that match it, sorted. Other texts pass unchanged.
std::vector<std::string> expandDirectories(const std::vector<std::string>& texts, const std::string& home);

// Bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);
// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace qv::FileKit
