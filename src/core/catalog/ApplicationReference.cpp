/*
 * Converts between an app's folder path and a stored reference: the bundle's identifier when it
 * has a non-empty one, else the path itself. applicationURL turns a reference back into a path,
 * reading a leading "/" as a literal path that must exist and anything else as an identifier
 * looked up in the registry for the home folder. applicationName then names whichever path that
 * gives.
 */
#include "core/catalog/AppCatalog.h"

#include "core/catalog/PathText.h"
#include "core/files/FileKit.h"
#include "platform/apps/AppBundle.h"
#include "platform/apps/AppRegistry.h"
#include "platform/apps/DesktopEntry.h"

namespace qv::AppCatalog {

namespace {

// The name a file manager shows for an app: a desktop entry's Name, a bundle folder without ".app".
std::string displayNameAt(const std::string& path) {
    if (path.ends_with(".desktop")) {
        if (const auto entry = DesktopEntry::read(path); entry && entry->name) return *entry->name;
    }
    const std::string name = PathText::lastComponent(path);
    // The size check keeps a bare ".app" as it is instead of returning an empty name.
    if (name.ends_with(".app") && name.size() > 4) return name.substr(0, name.size() - 4);
    return name;
}

}  // namespace

std::string applicationReference(const std::string& forAppAt) {
    if (const auto bundle = AppBundle::open(forAppAt); bundle && bundle->identifier && !bundle->identifier->empty()) {
        return *bundle->identifier;
    }
    return forAppAt;
}

std::optional<std::string> applicationURL(const std::string& reference) {
    if (reference.starts_with("/")) {
        return PathText::exists(reference) ? std::optional(reference) : std::nullopt;
    }
    const auto app = AppRegistry::shared(FileKit::home())->lookup(reference);
    if (!app) return std::nullopt;
    return app->path;
}

std::string applicationName(const std::string& reference) {
    if (const auto url = applicationURL(reference)) return displayNameAt(*url);
    // A missing path still gets its last component as a name, so "/gone/Tool.app" shows
    // "Tool.app".
    if (reference.starts_with("/")) return PathText::lastComponent(reference);
    return reference;
}

}  // namespace qv::AppCatalog
