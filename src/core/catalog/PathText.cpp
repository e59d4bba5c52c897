/*
 * Small path helpers for the catalogue. Component extraction works on the text alone, while the
 * three checks call stat, which follows symbolic links, and treat an empty path as absent.
 */
#include "core/catalog/PathText.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qv::PathText {

std::string lastComponent(const std::string& path) {
    const auto end = path.find_last_not_of('/');
    // The path is empty or only slashes: "///" gives "/", and "" stays "".
    if (end == std::string::npos) return path.empty() ? path : "/";
    const auto slash = path.rfind('/', end);
    // For "/a/b//", end points at "b" and slash at the "/" before it, giving "b".
    return path.substr(slash == std::string::npos ? 0 : slash + 1,
                       end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

std::string lastComponentWithoutExtension(const std::string& path) {
    const std::string name = lastComponent(path);
    const auto dot = name.rfind('.');
    // A leading dot is not an extension, so ".profile" stays whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool isUsableExecutable(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool exists(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace qv::PathText
