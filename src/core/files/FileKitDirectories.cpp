/*
 * Turns configured folder texts into existing folder paths. Each text is expanded against the home
 * folder and kept as is when it has no '*'; otherwise its last component is matched inside its
 * parent folder, and only the matches that are folders are kept.
 */
#include <sys/stat.h>

#include "core/files/FileKit.h"
#include "core/policy/Glob.h"

namespace qv::FileKit {

std::vector<std::string> expandDirectories(const std::vector<std::string>& texts, const std::string& home) {
    std::vector<std::string> result;
    for (const std::string& text : texts) {
        const std::string path = expand(text, home);
        if (path.find('*') == std::string::npos) {
            result.push_back(path);
            continue;
        }
        const std::size_t slash = path.rfind('/');
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        const std::string last = path.substr(slash + 1);
        for (const std::string& match : Glob::expand({last}, parent, {})) {
            struct stat status {};
            if (::stat(match.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) result.push_back(match);
        }
    }
    return result;
}

}  // namespace qv::FileKit
