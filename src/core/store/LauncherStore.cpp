/*
 * Lays out the launcher store under "<home>/.qv/launchers/<id>" and the logs under
 * "<home>/Library/Logs/qv", and loads, creates and deletes launchers there. Loading reads
 * "launcher.json" and the "qvignore" rule file of each folder and seeds the process's rule-line
 * cache with what it read. It then attaches the bundle path found by scanning the Dock folder for
 * an Info.plist that names the id. Folders whose settings are missing or undecodable are skipped
 * without an error. Deleting moves the bundle, the profile folder and the launcher folder to the
 * Trash.
 */
#include "core/files/FileKit.h"
#include "core/store/Launcher.h"
#include "core/store/NameOrder.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/bundle/PropertyList.h"
#include "platform/files/FileIO.h"
#include "platform/random/SecureRandom.h"
#include "platform/trash/Trash.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace qv {
namespace {

// 33 symbols, without "l", "0" and "1". Eight of them give 33^8 ids, about 1.4 × 10^12.
constexpr std::string_view idAlphabet = "abcdefghijkmnopqrstuvwxyz23456789";
constexpr size_t idLength = 8;

std::string storeFolder(const std::string& home) { return FileKit::join({home, ".qv", "launchers"}); }

std::string launcherFolder(const std::string& id, const std::string& home) {
    return FileKit::join({storeFolder(home), id});
}

// Uses lstat, so a dangling link or a plain file still counts as taken.
bool existsOnDisk(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Names that start with a dot are skipped, both in the store folder and in the Dock folder.
bool isHidden(const FileKit::DirEntry& entry) { return entry.name.starts_with('.'); }

// An id that names exactly one folder inside the store: no way up or across from it.
bool staysInStore(const std::string& id) {
    // load needs this check because its id comes from the caller; the names that loadAll lists are
    // already single folder names.
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos;
}

std::optional<Launcher> loadOne(const std::string& id, const std::string& home,
                                const std::map<std::string, std::string>& bundles) {
    const auto text = FileIO::read(Launcher::settingsURL(id, home));
    if (!text) return std::nullopt;
    std::optional<LauncherConfig> config;
    try {
        config = LauncherConfig::decode(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string rulesPath = Launcher::rulesURL(id, home);
    const auto lines = Launcher::readRuleLines(rulesPath);
    // The cache keeps the first lines seen for each path, so later loads do not replace what
    // writeRules compares against.
    Launcher::cacheRuleLines(lines, rulesPath);
    // A rule file on disk replaces any rules that were decoded from "launcher.json"; without one,
    // the decoded value stays.
    if (lines) config->rules = lines;

    Launcher launcher;
    launcher.id = id;
    launcher.directory = launcherFolder(id, home);
    if (const auto it = bundles.find(id); it != bundles.end()) launcher.bundleURL = it->second;
    launcher.config = std::move(*config);
    return launcher;
}

}  // namespace

std::string Launcher::storeURL(const std::string& id, const std::string& home, const std::string& file) {
    return FileKit::join({launcherFolder(id, home), file});
}

std::string Launcher::settingsURL(const std::string& id, const std::string& home) {
    return storeURL(id, home, "launcher.json");
}

std::string Launcher::rulesURL(const std::string& id, const std::string& home) {
    return storeURL(id, home, "qvignore");
}

std::string Launcher::logsURL(const std::string& id, const std::string& home, const std::string& suffix) {
    return FileKit::join({home, "Library", "Logs", "qv", id + suffix});
}

std::string Launcher::logURL(const std::string& id, const std::string& home) { return logsURL(id, home, ".log"); }

std::string Launcher::deniedLogURL(const std::string& id, const std::string& home) {
    return logsURL(id, home, ".denied.log");
}

std::string Launcher::rulesSnapshotURL(const std::string& id, const std::string& home) {
    return logsURL(id, home, ".rules");
}

std::string Launcher::zshDirectory(const std::string& id, const std::string& home) { return logsURL(id, home, "-zsh"); }

std::string Launcher::dockFolder(const std::string& home) {
    // The debug identity gets its own Dock folder, so its bundles never mix with the regular ones.
    return FileKit::join({home, "Applications", BundleInfo::main().isDebugIdentity() ? "qv-debug" : "qv"});
}

std::optional<std::string> Launcher::launcherID(const std::string& bundlePath) {
    const auto plist = PropertyList::readFile(FileKit::join({bundlePath, "Contents", "Info.plist"}));
    // A bundle whose Info.plist is missing, unreadable or not a dictionary has no launcher; so
    // does one without "QVLauncherID".
    if (!plist || !plist->isDictionary()) return std::nullopt;
    return plist->stringFor("QVLauncherID");
}

std::map<std::string, std::string> Launcher::bundleURLs(const std::string& home) {
    std::map<std::string, std::string> bundles;
    const std::string folder = dockFolder(home);
    for (const auto& entry : FileKit::listDirectory(folder)) {
        if (isHidden(entry) || !entry.name.ends_with(".app")) continue;
        const std::string path = FileKit::join({folder, entry.name});
        if (const auto id = launcherID(path)) bundles.emplace(*id, path);  // the first one listed wins
    }
    return bundles;
}

std::vector<Launcher> Launcher::loadAll(const std::string& home) {
    std::vector<Launcher> launchers;
    const auto entries = FileKit::listDirectory(storeFolder(home));
    // An empty or missing store returns at once, without scanning the Dock folder.
    if (entries.empty()) return launchers;
    const auto bundles = bundleURLs(home);
    launchers.reserve(entries.size());
    for (const auto& entry : entries) {
        if (isHidden(entry)) continue;
        if (auto launcher = loadOne(entry.name, home, bundles)) launchers.push_back(std::move(*launcher));
    }
    // NameOrder is meant for one thread, so each call builds its own.
    NameOrder order;
    std::sort(launchers.begin(), launchers.end(), [&order](const Launcher& a, const Launcher& b) {
        if (const int byName = order.compare(a.config.name, b.config.name); byName != 0) return byName < 0;
        return a.id < b.id;  // names that compare equal: a stable order all the same
    });
    return launchers;
}

std::optional<Launcher> Launcher::load(const std::string& id, const std::string& home) {
    // An id that could leave the store, such as "..", reads as no launcher.
    if (!staysInStore(id)) return std::nullopt;
    return loadOne(id, home, bundleURLs(home));
}

std::string Launcher::newID(const std::string& home) {
    for (;;) {
        // Draws again only when the folder name is already taken on disk.
        std::string id = SecureRandom::string(idAlphabet, idLength);
        if (!existsOnDisk(launcherFolder(id, home))) return id;
    }
}

void Launcher::writeSettings(const LauncherConfig& config, const std::string& id, const std::string& home) {
    const std::string folder = launcherFolder(id, home);
    std::error_code error;
    // Creates ".qv/launchers" as well when it is missing; an existing folder is not an error.
    std::filesystem::create_directories(folder, error);
    if (error) throw std::system_error(error, folder);
    LauncherConfig stored = config;
    // Rules live only in "qvignore"; this keeps them out of the settings file.
    stored.rules.reset();
    FileIO::writeAtomically(settingsURL(id, home), stored.encode());
}

bool Launcher::areInIncreasingOrder(const Launcher& a, const Launcher& b) {
    // Unlike loadAll's sort there is no id tiebreak, so two names that NameOrder finds equal (e.g.
    // differing only in case) are in increasing order neither way.
    return NameOrder().compare(a.config.name, b.config.name) < 0;
}

std::vector<std::string> Launcher::itemsToTrash(const Launcher& launcher, const std::string& home) {
    std::vector<std::string> candidates;
    if (launcher.bundleURL) candidates.push_back(*launcher.bundleURL);
    candidates.push_back(FileKit::join({home, ".qv", "profiles", launcher.id}));
    candidates.push_back(launcher.directory);
    std::vector<std::string> items;
    // Only paths that exist are returned, in the order bundle, profile folder, launcher folder.
    for (auto& path : candidates) {
        if (existsOnDisk(path)) items.push_back(std::move(path));
    }
    return items;
}

void Launcher::deleteLauncher(const Launcher& launcher, const std::string& home) {
    // Items go to the Trash one at a time, in the order itemsToTrash returns them.
    for (const auto& item : itemsToTrash(launcher, home)) Trash::moveToTrash(item, home);
}

}  // namespace qv
