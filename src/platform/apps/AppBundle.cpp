/*
 * Opens a folder as an app bundle and fills its identity fields from Contents/Info.plist through
 * PropertyList.
 */
#include "platform/apps/AppBundle.h"

#include "platform/bundle/PropertyList.h"

#include <sys/stat.h>

namespace qv {

std::optional<AppBundle> AppBundle::open(const std::string& path) {
    struct stat status {};
    // An existing directory is required, but its ".app" suffix is not checked.
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    AppBundle bundle;
    bundle.path = path;
    const auto info = PropertyList::readFile(path + "/Contents/Info.plist");
    // A missing plist or a non-dictionary root still yields the bundle, with only path set.
    if (!info || !info->isDictionary()) return bundle;
    bundle.identifier = info->stringFor("CFBundleIdentifier");
    bundle.executable = info->stringFor("CFBundleExecutable");
    bundle.name = info->stringFor("CFBundleName");
    bundle.displayName = info->stringFor("CFBundleDisplayName");
    return bundle;
}

}  // namespace qv
