/*
 * Finds the apps a launcher can be made for. candidates lists .app bundles in /Applications,
 * ~/Applications and their direct subfolders. app reads each bundle's Info.plist and rejects this
 * program's own bundles, web-app shims, agents, background-only apps and apps with the App Sandbox
 * entitlement. scan checks bundles on several threads, skipping any whose cache entry carries the
 * same stamp of modification time and size. It then replaces the whole cache, stored as compact
 * JSON data in the user defaults, and returns the apps sorted by name.
 */
#include "core/store/InstalledApps.h"

#include "core/catalog/AppCatalog.h"
#include "core/files/FileKit.h"
#include "core/json/JsonWriter.h"
#include "core/store/Launcher.h"
#include "core/store/NameOrder.h"
#include "core/text/TextTrim.h"
#include "platform/bundle/PropertyList.h"
#include "platform/defaults/PlistDefaults.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

namespace qv::InstalledApps {
namespace {

using nlohmann::json;

const char* const cacheKey = "AppScanCache";

bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

const std::string* text(const PlistValue::Dictionary& info, const char* key) {
    const auto it = info.find(key);
    return it == info.end() ? nullptr : it->second.get<std::string>();
}

const PlistValue* value(const PlistValue::Dictionary& info, const char* key) {
    const auto it = info.find(key);
    return it == info.end() ? nullptr : &it->second;
}

bool isFlagSet(const PlistValue::Dictionary& info, const char* key) { return isTrue(value(info, key)); }

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string shortestDecimal(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // A failed to_chars leaves the text empty. A result without "." or "e" gains ".0", so 5
    // becomes "5.0" while 0.5 stays "0.5".
    std::string out(buffer, error == std::errc() ? end : buffer);
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

}  // namespace

Cache::Cache(Entries entries) : entries_(std::move(entries)) {}

Cache::Cache(std::shared_ptr<Defaults> defaults) : defaults_(std::move(defaults)) {
    // A missing key or undecodable data leaves the cache empty, so the next scan reads every
    // bundle.
    if (const auto data = DefaultsDomain::standard(*defaults_).dataFor(cacheKey)) {
        entries_ = decode(data->bytes).value_or(Entries{});
    }
}

Cache& Cache::shared(const std::string& home) {
    // One cache for the whole process, built from the home of the first call; later calls with
    // another home get the same cache.
    static Cache cache(std::make_shared<PlistDefaults>(home));
    return cache;
}

std::optional<Cache::Entry> Cache::entry(const std::string& bundlePath, const std::string& stamp) const {
    std::lock_guard guard(lock_);
    const auto it = entries_.find(bundlePath);
    // A different stamp counts as a miss, so a bundle that changed on disk is read again.
    if (it == entries_.end() || it->second.stamp != stamp) return std::nullopt;
    return it->second;
}

void Cache::replace(Entries entries) {
    {
        std::lock_guard guard(lock_);
        // Copied, not moved, because entries is still encoded after the lock is released.
        entries_ = entries;
    }
    if (!defaults_) return;
    std::string data;
    try {
        data = encode(entries);
    } catch (const std::exception&) {
        return;  // the user default stays as it was
    }
    DefaultsDomain::standard(*defaults_).set(cacheKey, PlistValue::Data{std::move(data)});
}

Cache::Entries Cache::entries() const {
    std::lock_guard guard(lock_);
    return entries_;
}

std::string Cache::encode(const Entries& entries) {
    json object = json::object();
    // A bundle that was checked and not listed keeps only its stamp, so it is not re-read either.
    for (const auto& [path, entry] : entries) {
        json member = {{"stamp", entry.stamp}};
        if (entry.app) {
            member["app"] = {
                {"bundlePath", entry.app->bundlePath}, {"bundleID", entry.app->bundleID}, {"name", entry.app->name}};
        }
        object[path] = std::move(member);
    }
    return JsonWriter::write(object, JsonWriter::Layout::compact);
}

std::optional<Cache::Entries> Cache::decode(const std::string& data) {
    try {
        const json object = json::parse(data);
        // A non-object, or any member missing "stamp" or holding the wrong types, fails the whole
        // decode instead of keeping part of it.
        if (!object.is_object()) return std::nullopt;
        Entries entries;
        for (const auto& [path, member] : object.items()) {
            Entry entry;
            entry.stamp = member.at("stamp").get<std::string>();
            // An absent or null "app" restores an entry for a bundle that was checked and not
            // listed.
            if (const auto app = member.find("app"); app != member.end() && !app->is_null()) {
                entry.app = InstalledApp{app->at("bundlePath").get<std::string>(),
                                         app->at("bundleID").get<std::string>(), app->at("name").get<std::string>()};
            }
            entries.emplace(path, std::move(entry));
        }
        return entries;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> folders(const std::string& home) {
    // Both roots are searched, plus each non-hidden, non-.app subfolder one level below them,
    // except the Dock folder.
    const std::vector<std::string> roots = {"/Applications", FileKit::join({home, "Applications"})};
    const std::string dock = Launcher::dockFolder(home);
    std::vector<std::string> result = roots;
    for (const auto& root : roots) {
        if (!isDirectory(root)) continue;
        for (const auto& entry : FileKit::entries(root)) {
            if (entry.name.starts_with('.') || entry.name.ends_with(".app")) continue;
            const std::string path = FileKit::join({root, entry.name});
            if (isDirectory(path) && path != dock) result.push_back(path);
        }
    }
    return result;
}

std::vector<std::string> candidates(const std::string& home) {
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (const auto& folder : folders(home)) {
        for (const auto& entry : FileKit::entries(folder)) {
            if (!entry.name.ends_with(".app")) continue;
            const std::string path = FileKit::join({folder, entry.name});
            // The set drops a path reached twice. The sort gives the scan a fixed order whatever
            // order the folders list in.
            if (isDirectory(path) && seen.insert(path).second) paths.push_back(path);
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string stamp(const std::string& bundlePath) {
    struct stat status {};
    // lstat stamps a linked bundle by the link itself, and a path that cannot be examined gets
    // "0.0/0". An mtime of 1.5 s and a size of 96 give "1.5/96".
    if (::lstat(bundlePath.c_str(), &status) != 0) return "0.0/0";
    const double seconds =
        static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
    return shortestDecimal(seconds) + "/" + std::to_string(status.st_size);
}

bool isTrue(const PlistValue* value) {
    if (value == nullptr) return false;
    // Booleans count as they are, integers when non-zero, and strings only as "1" or "true" in any
    // case. Any other type is false.
    if (const bool* flag = value->get<bool>()) return *flag;
    if (const std::int64_t* number = value->get<std::int64_t>()) return *number != 0;
    if (const std::string* text = value->get<std::string>()) return *text == "1" || lower(*text) == "true";
    return false;
}

bool isOwnBundle(const PlistValue::Dictionary& info, const std::string& bundleID) {
    return bundleID.starts_with("de.marlowen.workshop.qv") || info.contains("QVLauncherID") ||
           bundleID.starts_with("de.marlowen.qv.launcher.") || bundleID.starts_with("de.marlowen.qv.debug.launcher.");
}

bool isWebAppShim(const PlistValue::Dictionary& info, const std::string& bundleID) {
    // These Info.plist keys, the app_mode_loader executable, template apps and Safari web-app ids
    // all mark web-app shims, which are not listed.
    if (info.contains("CrAppModeShortcutID") || info.contains("CrBundleIdentifier")) return true;
    if (const std::string* executable = text(info, "CFBundleExecutable");
        executable && *executable == "app_mode_loader") {
        return true;
    }
    return isFlagSet(info, "LSTemplateApplication") || bundleID.starts_with("com.apple.Safari.WebApp");
}

bool isListable(const PlistValue::Dictionary& info) {
    const std::string* bundleID = text(info, "CFBundleIdentifier");
    // A non-empty bundle id is needed before the own-bundle and shim checks, which test its
    // prefix.
    if (bundleID == nullptr || bundleID->empty()) return false;
    if (isOwnBundle(info, *bundleID) || isWebAppShim(info, *bundleID)) return false;
    const std::string* executable = text(info, "CFBundleExecutable");
    if (executable == nullptr || executable->empty()) return false;
    // Agent and background-only apps are left out, whether the flag is a boolean, a number or a
    // string.
    return !isFlagSet(info, "LSUIElement") && !isFlagSet(info, "LSBackgroundOnly");
}

std::string displayName(const PlistValue::Dictionary& info, const std::string& bundlePath) {
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        const std::string* name = text(info, key);
        // A name made only of spaces and tabs is passed over for the next key.
        if (name && !text::trimSpacesAndTabs(*name).empty()) return *name;
    }
    // Falls back to the file name without its extension: "/Applications/Foo.app" gives "Foo". A
    // leading dot, as in ".app", is not cut off.
    std::string file = bundlePath.substr(bundlePath.rfind('/') + 1);
    if (const auto dot = file.rfind('.'); dot != std::string::npos && dot > 0) file.erase(dot);
    return file;
}

std::optional<InstalledApp> app(const std::string& bundlePath) {
    const auto info = PropertyList::readDictionary(FileKit::join({bundlePath, "Contents", "Info.plist"}));
    if (!info || !isListable(*info)) return std::nullopt;
    const auto executable = AppCatalog::bundleExecutable(bundlePath);
    // Bundles without a found executable are not listed, and neither are apps whose entitlements
    // already put them in the App Sandbox.
    if (!executable || AppCatalog::entitlements(*executable).appSandbox) return std::nullopt;
    // The identifier lookup cannot be null here, because isListable has already required it.
    return InstalledApp{bundlePath, *text(*info, "CFBundleIdentifier"), displayName(*info, bundlePath)};
}

std::vector<InstalledApp> scan(const std::string& home, Cache& cache) {
    const std::vector<std::string> paths = candidates(home);
    std::vector<std::optional<InstalledApp>> results(paths.size());
    std::vector<std::string> stamps(paths.size());
    std::mutex slots;

    std::atomic<size_t> next{0};
    auto work = [&] {
        // Each thread claims the next unclaimed index from the atomic counter until none remain,
        // so every path is handled exactly once.
        for (size_t i = next++; i < paths.size(); i = next++) {
            const std::string bundleStamp = stamp(paths[i]);
            std::optional<InstalledApp> result;
            if (auto hit = cache.entry(paths[i], bundleStamp)) {
                result = std::move(hit->app);
            } else {
                result = app(paths[i]);
            }
            // Each slot index belongs to one thread only. The mutex still serialises the writes to
            // the shared vectors.
            std::lock_guard guard(slots);
            results[i] = std::move(result);
            stamps[i] = bundleStamp;
        }
    };
    // An unknown hardware count (0) counts as 1, and there are never more workers than paths, the
    // calling thread included. With no paths, workers is 0 and work returns at once.
    const size_t workers = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), paths.size());
    std::vector<std::jthread> threads;
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    // Clearing destroys the jthreads, and each one joins, so every slot is filled before it is
    // read below.
    threads.clear();  // joins

    Cache::Entries entries;
    std::vector<InstalledApp> apps;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Every candidate goes into the new cache, listable or not. Bundles no longer present drop
        // out because the cache is replaced whole.
        entries.emplace(paths[i], Cache::Entry{stamps[i], results[i]});
        if (results[i]) apps.push_back(*results[i]);
    }
    cache.replace(std::move(entries));
    NameOrder order;
    // stable_sort keeps the sorted path order for names that NameOrder ranks equal.
    std::stable_sort(apps.begin(), apps.end(), [&order](const InstalledApp& a, const InstalledApp& b) {
        return order.compare(a.name, b.name) < 0;
    });
    return apps;
}

}  // namespace qv::InstalledApps
