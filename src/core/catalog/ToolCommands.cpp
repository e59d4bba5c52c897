#include "core/catalog/AppCatalog.h"

#include "core/catalog/PathText.h"
#include "core/files/FileKit.h"
#include "core/files/LoginPath.h"
#include "core/text/TextTrim.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>

namespace qv::AppCatalog {

namespace {

bool isBelow(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// The path with its symbolic links resolved, when no link below the home folder is on its way: a link planted
// by an earlier session must not open what it points at. A path that does not exist is kept as written once
// the part of it that exists is free of links.
std::optional<std::string> keptBelowHome(const std::string& path, const std::string& home) {
    namespace fs = std::filesystem;
    struct stat status {};
    const bool exists = PathText::exists(path);
    // A dangling link's target cannot be checked.
    if (!exists && ::lstat(path.c_str(), &status) == 0) return std::nullopt;
    std::error_code error;
    const std::string resolved = fs::weakly_canonical(path, error).string();
    if (error) return std::nullopt;
    const std::string realHome = fs::weakly_canonical(home, error).string();
    if (error) return std::nullopt;
    const std::string normal = fs::path(path).lexically_normal().string();
    if (!isBelow(normal, home) || resolved != realHome + normal.substr(home.size())) return std::nullopt;
    return exists ? resolved : path;
}

}  // namespace

std::optional<std::pair<std::string, AppDefinition>> tool(const std::string& forCommand, const std::string& home) {
    std::string command = text::trimSpacesAndTabs(forCommand);
    if (command.empty()) return std::nullopt;
    if (command.find('/') != std::string::npos || command.starts_with("~")) command = FileKit::expand(command, home);
    if (!LoginPath::executable(command, home)) return std::nullopt;
    const std::string name = PathText::lastComponent(command);
    const std::string mode = modeSlug(name);
    if (const auto found = tools().find(mode); found != tools().end() && found->second.command == name) {
        return std::pair{mode, found->second};
    }
    AppDefinition adHoc;
    adHoc.displayName = name;
    adHoc.command = command;
    adHoc.toolchain = true;
    adHoc.keychain = true;
    return std::pair{mode, adHoc};
}

std::vector<std::string> argumentPaths(const std::vector<std::string>& in,
                                       const std::map<std::string, std::string>& env, const std::string& home) {
    std::vector<std::string> candidates = in;
    // std::map orders the names by their bytes, upper case before lower case.
    for (const auto& [name, value] : env) candidates.push_back(value);
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        std::string text = candidate;
        if (text.starts_with("-") && text.find('=') != std::string::npos) text = text.substr(text.find('=') + 1);
        if (!text.starts_with("/") && !text.starts_with("~/")) continue;
        const std::string expanded = FileKit::expand(text, home);
        if (!isBelow(expanded, home)) continue;
        const auto path = keptBelowHome(expanded, home);
        if (path && seen.insert(*path).second) paths.push_back(*path);
    }
    return paths;
}

}  // namespace qv::AppCatalog
