/*
 * Answers file-system questions for the policy compiler through stat and realpath, falling back to
 * the path as written whenever the system call fails.
 */
#include "core/policy/PathResolution.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace qv {

bool pathExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string resolvedPath(const std::string& path) {
    if (path.empty()) return path;
    char buffer[PATH_MAX];
    // On any realpath failure, such as a missing path, the input comes back unchanged.
    if (::realpath(path.c_str(), buffer) == nullptr) return path;
    return buffer;
}

bool isOpened(const std::string& path, const std::set<std::string>& opened) {
    return opened.count(path) != 0 || opened.count(resolvedPath(path)) != 0;
}

bool staysInside(const std::string& path, const std::string& base) {
    if (path == base) return true;
    // Requiring "/" right after the base keeps "/a/bc" from counting as inside "/a/b".
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/') {
        return false;
    }
    // For base /h/p and /h/p/link/x where link leads to /etc, the resolved path /etc/x differs
    // from /h/p/link/x, so the path does not stay inside.
    return resolvedPath(path) == resolvedPath(base) + path.substr(base.size());
}

std::string parentFolder(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

}  // namespace qv
