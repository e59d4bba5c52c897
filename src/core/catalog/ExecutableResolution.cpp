/*
 * Resolves a catalogue definition to an executable or an app folder and caches both answers per
 * definition. The executable is looked for in this order: a command on the login PATH, an explicit
 * path, the registry entry for the bundle identifier (with an extra search when allowed), then the
 * fallback path. A Resolution is marked mayImprove when the registry had nothing and no search was
 * allowed, and the cached lookups redo such entries once a call allows a search. The file also
 * builds definitions for arbitrary app folders and the mode slugs that key them.
 */
#include "core/catalog/AppCatalog.h"

#include "core/catalog/PathText.h"
#include "core/files/FileKit.h"
#include "core/files/LoginPath.h"
#include "platform/apps/AppBundle.h"
#include "platform/apps/AppRegistry.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace qv::AppCatalog {

namespace {

// Asked again on each call with the current home folder.
std::shared_ptr<const AppRegistry> registry() { return AppRegistry::shared(FileKit::home()); }

// The executable of a usable `path` or `fallback` text: the path itself, else its app folder's own executable.
std::optional<std::string> executableAt(const std::string& path) {
    if (PathText::isUsableExecutable(path)) return path;
    // A path inside a bundle that is not itself executable falls back to that bundle's declared
    // executable.
    if (const auto folder = appFolder(path)) return bundleExecutable(*folder);
    return std::nullopt;
}

// The executable of an installed app that the registry reported.
std::optional<std::string> executableOf(const InstalledApp& app, const std::optional<std::string>& binary) {
    // A desktop entry names its executable directly; binary applies only to bundles.
    if (app.kind == InstalledApp::Kind::desktopEntry) {
        return app.executable && PathText::isUsableExecutable(*app.executable) ? app.executable : std::nullopt;
    }
    // A usable binary inside the bundle wins; the bundle's declared executable is the last resort.
    if (binary) {
        const std::string candidate = FileKit::join({app.path, *binary});
        if (PathText::isUsableExecutable(candidate)) return candidate;
    }
    return bundleExecutable(app.path);
}

// Checks the cache under the lock, then resolves without holding it, so slow probes do not block
// other lookups, and stores the answer under the lock again. A cached entry answers the call
// unless this call may search and the entry is marked mayImprove, so a miss cached without a
// search is done again by the first call that may search.
template <typename Resolve>
std::optional<std::string> cachedLookup(PathCache& cache, const AppDefinition& definition, bool search,
                                        Resolve resolve) {
    const std::string key = cacheKey(definition);
    {
        std::lock_guard lock(cache.lock);
        const auto found = cache.entries.find(key);
        if (found != cache.entries.end() && (!search || !found->second.mayImprove)) return found->second.value;
    }
    Resolution result = resolve();
    {
        std::lock_guard lock(cache.lock);
        const auto found = cache.entries.find(key);
        // A tentative answer never replaces one that a concurrent lookup stored meanwhile.
        if (!(result.mayImprove && found != cache.entries.end())) cache.entries.insert_or_assign(key, result);
    }
    return result.value;
}

}  // namespace

PathCache& executableCache() {
    static PathCache cache;
    return cache;
}

PathCache& bundleCache() {
    static PathCache cache;
    return cache;
}

// The separator keeps fields apart, so path "a" with no bundle and bundle "a" with no path give
// different keys. The display name, args and data paths are not part of the key, so definitions
// that differ only there share a cache entry.
std::string cacheKey(const AppDefinition& definition) {
    const char separator = '\x01';
    return definition.path.value_or("") + separator + definition.bundle.value_or("") + separator +
           definition.binary.value_or("") + separator + definition.fallback.value_or("") + separator +
           definition.command.value_or("");
}

// Cuts at the first ".app/", so "/A.app/Contents/MacOS/A" gives "/A.app" (the 4 adds the length of
// ".app"). A path ending in ".app" comes back whole, and one with no ".app" gives nullopt.
std::optional<std::string> appFolder(const std::string& of) {
    if (of.ends_with(".app")) return of;
    const auto inside = of.find(".app/");
    if (inside == std::string::npos) return std::nullopt;
    return of.substr(0, inside + 4);
}

std::optional<std::string> bundleExecutable(const std::string& ofAppAt) {
    const auto bundle = AppBundle::open(ofAppAt);
    if (!bundle || !bundle->executable) return std::nullopt;
    // The bundle's declared executable name is looked for under Contents/MacOS.
    const std::string candidate = FileKit::join({ofAppAt, "Contents", "MacOS", *bundle->executable});
    if (!PathText::isUsableExecutable(candidate)) return std::nullopt;
    return candidate;
}

std::optional<std::string> spotlightAppPath(const std::string& bundleID) { return registry()->search(bundleID); }

Resolution executable(const AppDefinition& definition, bool search, const std::string& home) {
    // A command resolves only through the login PATH, and that answer is never tentative.
    if (definition.command) return {LoginPath::executable(*definition.command, home), false};
    if (definition.path) {
        if (auto found = executableAt(*definition.path)) return {found, false};
    }
    bool mayImprove = false;
    if (definition.bundle) {
        std::optional<InstalledApp> app = registry()->lookup(*definition.bundle);
        // With no registry hit, an extra search runs only if allowed. Without that permission the
        // result is marked mayImprove, so a later searching call can replace it.
        if (!app && search) {
            if (auto path = spotlightAppPath(*definition.bundle))
                app = InstalledApp{InstalledApp::Kind::bundle, *path, {}, {}};
        } else if (!app) {
            mayImprove = true;
        }
        if (app) {
            if (auto found = executableOf(*app, definition.binary)) return {found, false};
        }
    }
    // The fallback keeps mayImprove, so a fallback picked without searching can still give way to
    // a searched answer.
    if (definition.fallback) return {executableAt(*definition.fallback), mayImprove};
    return {std::nullopt, mayImprove};
}

Resolution appBundle(const AppDefinition& definition, bool search) {
    if (definition.path) {
        if (auto folder = appFolder(*definition.path)) return {folder, false};
    }
    bool mayImprove = false;
    if (definition.bundle) {
        const auto app = registry()->lookup(*definition.bundle);
        // Only a bundle-kind entry counts, since a desktop entry has no app folder.
        if (app && app->kind == InstalledApp::Kind::bundle) return {app->path, false};
        if (search) {
            if (auto path = spotlightAppPath(*definition.bundle)) return {path, false};
        } else {
            mayImprove = true;
        }
    }
    if (definition.fallback) return {appFolder(*definition.fallback), mayImprove};
    return {std::nullopt, mayImprove};
}

std::optional<std::string> cachedExecutable(const AppDefinition& definition, bool search, const std::string& home) {
    return cachedLookup(executableCache(), definition, search, [&] { return executable(definition, search, home); });
}

std::optional<std::string> cachedAppBundle(const AppDefinition& definition, bool search) {
    return cachedLookup(bundleCache(), definition, search, [&] { return appBundle(definition, search); });
}

void resetCaches() {
    for (PathCache* cache : {&executableCache(), &bundleCache()}) {
        std::lock_guard lock(cache->lock);
        cache->entries.clear();
    }
}

// Needs both a readable bundle and a usable executable. With an identifier, the definition is
// keyed by bundle, so the registry is asked first and the current executable is used only as
// fallback; without one, the executable path is pinned. The name is the bundle's display name,
// else its name, else the folder name without extension.
std::optional<std::pair<std::string, AppDefinition>> definition(const std::string& forAppAt) {
    const auto bundle = AppBundle::open(forAppAt);
    if (!bundle) return std::nullopt;
    const auto executablePath = bundleExecutable(forAppAt);
    if (!executablePath) return std::nullopt;
    const std::string name =
        bundle->displayName.value_or(bundle->name.value_or(PathText::lastComponentWithoutExtension(forAppAt)));
    AppDefinition made;
    made.displayName = name;
    if (bundle->identifier && !bundle->identifier->empty()) {
        made.bundle = bundle->identifier;
        made.fallback = executablePath;
    } else {
        made.path = executablePath;
    }
    return std::pair{modeSlug(name), made};
}

std::string modeSlug(const std::string& name) {
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(name);
    lower.toLower(icu::Locale::getRoot());
    std::string slug;
    bool pendingDash = false;
    for (int32_t i = 0; i < lower.length();) {
        const UChar32 c = lower.char32At(i);
        // Steps over one or two UTF-16 units, so characters outside the basic plane are read
        // whole.
        i += U16_LENGTH(c);
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) {
            pendingDash = true;
            continue;
        }
        if (pendingDash && !slug.empty()) slug += '-';
        pendingDash = false;
        icu::UnicodeString(c).toUTF8String(slug);
    }
    return slug.empty() ? "app" : slug;
}

}  // namespace qv::AppCatalog
