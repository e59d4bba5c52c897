#pragma once

#include "platform/bundle/PlistValue.h"
#include "platform/defaults/Defaults.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The installed apps a launcher can target besides the catalogue's: the app bundles of /Applications and
// ~/Applications (and their subfolders, one level deep), without this program's own bundles, launcher
// bundles, web-app shims, agents, background-only apps and apps that carry the App Sandbox. Each bundle's
// answer is cached under a stamp of its folder and kept in the user default "AppScanCache".
namespace qv::InstalledApps {

// One app offered as a launcher target.
struct InstalledApp {
    std::string bundlePath;
    std::string bundleID;
    std::string name;
    bool operator==(const InstalledApp&) const = default;
};

class Cache {
public:
    struct Entry {
        std::string stamp;
        // Nothing when the bundle was rejected: rejections are remembered too.
        std::optional<InstalledApp> app;
        bool operator==(const Entry&) const = default;
    };
    using Entries = std::map<std::string, Entry>;

    // A cache of these entries that is never written anywhere.
    explicit Cache(Entries entries);
    // A cache loaded from "AppScanCache" of the standard domain of `defaults`, which `replace` writes back.
    explicit Cache(std::shared_ptr<Defaults> defaults);

    // The process-wide cache, kept in the user defaults of `home` (the first caller's home).
    static Cache& shared(const std::string& home);

    // The entry of a bundle path when its stamp is exactly `stamp`.
    std::optional<Entry> entry(const std::string& bundlePath, const std::string& stamp) const;
    // Replaces every entry, then stores them when the cache persists.
    void replace(Entries entries);
    Entries entries() const;
    bool persists() const { return defaults_ != nullptr; }

    // The user default's JSON form (compact, keyed by bundle path) and back; unreadable data gives nothing.
    static std::string encode(const Entries& entries);
    static std::optional<Entries> decode(const std::string& data);

private:
    mutable std::mutex lock_;
    Entries entries_;
    std::shared_ptr<Defaults> defaults_;
};

// The installed apps sorted by name as file browsers sort; bundles are read in parallel, and only those
// whose stamp changed since the cache saw them.
std::vector<InstalledApp> scan(const std::string& home, Cache& cache);

// /Applications and ~/Applications, then their subfolders (not hidden, not bundles, not the launchers' Dock
// folder).
std::vector<std::string> folders(const std::string& home);
// The ".app" folders in `folders`, each once, in plain text order.
std::vector<std::string> candidates(const std::string& home);
// "<modification time in seconds, shortest form>/<size>" of the bundle folder's own entry; "0.0/0" when it
// cannot be read.
std::string stamp(const std::string& bundlePath);
// The app of a bundle, or nothing when it is not offered.
std::optional<InstalledApp> app(const std::string& bundlePath);

bool isListable(const PlistValue::Dictionary& info);
bool isOwnBundle(const PlistValue::Dictionary& info, const std::string& bundleID);
bool isWebAppShim(const PlistValue::Dictionary& info, const std::string& bundleID);
// A true Bool, a non-zero integer, or the text "1" or "true" in any letter case.
bool isTrue(const PlistValue* value);
// "CFBundleDisplayName", else "CFBundleName" (as stored, when not blank), else the folder name without ".app".
std::string displayName(const PlistValue::Dictionary& info, const std::string& bundlePath);

}  // namespace qv::InstalledApps
