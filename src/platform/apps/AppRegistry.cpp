/*
 * Finds installed apps by bundle identifier, first as ".app" folders in the bundle folders and
 * then, for lookup, as desktop entries through DesktopEntry::find. Each query starts a fresh
 * budget of folder entries that every bundle-folder listing in it draws down, so one query reads
 * at most searchEntryLimit names across those folders. The process-wide registry is held in two
 * shared pointers behind one mutex. An installed registry wins; otherwise a LocalAppRegistry built
 * once from the standard roots is reused.
 */
#include "platform/apps/AppRegistry.h"

#include "platform/apps/AppBundle.h"
#include "platform/apps/DesktopEntry.h"
#include "platform/apps/TextMatch.h"
#include "platform/paths/XdgDataDirs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <mutex>

namespace qv {

namespace {

// The wider search looks at no more folder entries than this, so a huge folder cannot stall it.
constexpr std::size_t searchEntryLimit = 20000;

// Guards both pointers below; shared and install each take it, so a replacement cannot race a
// read.
std::mutex sharedMutex;
std::shared_ptr<const AppRegistry> installedRegistry;
std::shared_ptr<const AppRegistry> standardRegistry;

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The entry names of a folder in stream order; stops after `budget` names.
std::vector<std::string> listFolder(const std::string& folder, std::size_t& budget) {
    std::vector<std::string> names;
    DIR* stream = ::opendir(folder.c_str());
    if (stream == nullptr) return names;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The check comes after "." and "..", so those cost nothing. Once the budget reaches zero,
        // this listing and every later one in the same query return what they have.
        if (budget == 0) break;
        --budget;
        names.push_back(name);
    }
    ::closedir(stream);
    return names;
}

bool bundleMatches(const std::string& path, const std::string& bundleID) {
    const auto bundle = AppBundle::open(path);
    return bundle && bundle->identifier && equalsIgnoringASCIICase(*bundle->identifier, bundleID);
}

std::optional<std::string> bundleIn(const std::string& folder, const std::string& bundleID, std::size_t& budget) {
    for (const auto& name : listFolder(folder, budget)) {
        const std::string path = folder + "/" + name;
        // The name test runs first, so only ".app" entries pay for reading an Info.plist; the
        // first match in stream order wins.
        if (name.ends_with(".app") && bundleMatches(path, bundleID)) return path;
    }
    return std::nullopt;
}

}  // namespace

// An installed registry is returned as is. The standard one is made for the home of the first
// caller and kept, so a later call with another home gets the same roots.
std::shared_ptr<const AppRegistry> AppRegistry::shared(const std::string& home) {
    std::lock_guard lock(sharedMutex);
    if (installedRegistry) return installedRegistry;
    if (!standardRegistry)
        standardRegistry = std::make_shared<LocalAppRegistry>(LocalAppRegistry::Roots::standard(home));
    return standardRegistry;
}

void AppRegistry::install(std::shared_ptr<const AppRegistry> registry) {
    std::lock_guard lock(sharedMutex);
    installedRegistry = std::move(registry);
}

LocalAppRegistry::Roots LocalAppRegistry::Roots::standard(const std::string& home) {
    Roots roots;
    roots.bundleFolders = {"/Applications", home + "/Applications"};
    roots.desktopFolders.push_back(XdgDataDirs::dataHome(home) + "/applications");
    for (const std::string& dir : XdgDataDirs::dataDirs()) roots.desktopFolders.push_back(dir + "/applications");
    return roots;
}

std::optional<InstalledApp> LocalAppRegistry::lookup(const std::string& bundleID) const {
    if (bundleID.empty()) return std::nullopt;
    std::size_t budget = searchEntryLimit;
    for (const auto& folder : roots_.bundleFolders) {
        // Bundles carry no executable or name here; those fields stay empty.
        if (auto path = bundleIn(folder, bundleID, budget))
            return InstalledApp{InstalledApp::Kind::bundle, *path, {}, {}};
    }
    // Desktop entries are searched only after every bundle folder misses, and that search is not
    // bounded by the entry budget.
    if (auto entry = DesktopEntry::find(roots_.desktopFolders, bundleID)) {
        return InstalledApp{InstalledApp::Kind::desktopEntry, entry->path, entry->executable, entry->name};
    }
    return std::nullopt;
}

std::optional<std::string> LocalAppRegistry::search(const std::string& bundleID) const {
    if (bundleID.empty()) return std::nullopt;
    std::size_t budget = searchEntryLimit;
    for (const auto& folder : roots_.bundleFolders) {
        if (auto path = bundleIn(folder, bundleID, budget)) return path;
    }
    // Second pass: each non-".app" subfolder of a bundle folder is searched for bundles, so
    // /Applications/Utilities/X.app can be found. The budget left by the first pass carries on,
    // and each bundle folder is listed again.
    for (const auto& folder : roots_.bundleFolders) {
        for (const auto& name : listFolder(folder, budget)) {
            const std::string path = folder + "/" + name;
            // isFolder follows links, so a link to a folder is searched while plain files are
            // skipped.
            if (name.ends_with(".app") || !isFolder(path)) continue;
            if (auto found = bundleIn(path, bundleID, budget)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace qv
