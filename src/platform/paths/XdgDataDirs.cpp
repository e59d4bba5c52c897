/*
 * Works out the freedesktop data folders from the environment. It falls back to the standard
 * places when a variable is unset, empty or not an absolute path.
 */
#include "platform/paths/XdgDataDirs.h"

#include <cstdlib>
#include <sstream>

namespace qv::XdgDataDirs {

std::string dataHome(const std::string& home) {
    const char* value = std::getenv("XDG_DATA_HOME");
    return value != nullptr && value[0] == '/' ? std::string(value) : home + "/.local/share";
}

std::vector<std::string> dataDirs() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::stringstream entries(value != nullptr && value[0] != '\0' ? value : "/usr/local/share:/usr/share");
    std::vector<std::string> folders;
    for (std::string folder; std::getline(entries, folder, ':');) {
        // An entry without a leading slash, or the empty entry between two colons, is dropped. For
        // example, "/a::b:/c" gives /a and /c.
        if (folder.starts_with('/')) folders.push_back(folder);
    }
    return folders;
}

}  // namespace qv::XdgDataDirs
