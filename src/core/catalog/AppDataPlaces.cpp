/*
 * Reads what an app declares in its code signature and works out the folders where the app keeps
 * its data. Entitlement text is parsed as a property list when it is a dictionary. Otherwise it is
 * scanned with ordered regular expressions for the sandbox flag, and line by line for application
 * groups. dataPaths combines the library places for the bundle identifier, the Application Support
 * folders for the app's names (only when the definition has no command), the declared group
 * containers and the definition's own paths. It uses a shared seen-set so each place appears once,
 * in the order first met.
 */
#include "core/catalog/AppCatalog.h"

#include "core/catalog/PathText.h"
#include "core/files/FileKit.h"
#include "core/text/TextTrim.h"
#include "platform/apps/AppBundle.h"
#include "platform/apps/CodeSignature.h"
#include "platform/bundle/PropertyList.h"

#include <plist/plist.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <unordered_map>

namespace qv::AppCatalog {

namespace {

// These keys are used both for the property-list lookup and for the text scans.
const std::string sandboxKey = "com.apple.security.app-sandbox";
const std::string groupsKey = "com.apple.security.application-groups";

// Returns nothing when the key is absent or not a boolean; the caller then treats the flag as
// false.
std::optional<bool> plistBool(plist_t dictionary, const std::string& key) {
    plist_t item = plist_dict_get_item(dictionary, key.c_str());
    if (item == nullptr || plist_get_node_type(item) != PLIST_BOOLEAN) return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(item, &value);
    return value != 0;
}

// The array under `key` when every element is text.
std::optional<std::vector<std::string>> plistTexts(plist_t dictionary, const std::string& key) {
    plist_t array = plist_dict_get_item(dictionary, key.c_str());
    if (array == nullptr || plist_get_node_type(array) != PLIST_ARRAY) return std::nullopt;
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
        plist_t item = plist_array_get_item(array, i);
        // A single non-text element rejects the whole array, which leaves the group list empty.
        if (plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
        char* value = nullptr;
        plist_get_string_val(item, &value);
        texts.emplace_back(value != nullptr ? value : "");
        // The copy returned by plist_get_string_val is owned here and released once copied.
        std::free(value);
    }
    return texts;
}

// A backslash goes before every regex metacharacter, so the key's dots match only dots.
std::string escapeForRegex(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}-").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

struct FlagPattern {
    std::unique_ptr<icu::RegexPattern> pattern;
    bool result;
};

// The patterns are compiled once, on first use, and tried in order; the first match decides. They
// cover an XML true, an XML false, "key = 1/true" or "key: true", and "[Bool] true" within 40
// non-digit characters after the key. A source that fails to compile is dropped.
const std::vector<FlagPattern>& sandboxPatterns() {
    static const std::vector<FlagPattern> patterns = [] {
        const std::string key = escapeForRegex(sandboxKey);
        const std::pair<std::string, bool> sources[] = {
            {"<key>\\s*" + key + "\\s*</key>\\s*<true\\s*/>", true},
            {"<key>\\s*" + key + "\\s*</key>\\s*<false\\s*/>", false},
            {key + "\\s*[=:]\\s*(1|true)", true},
            {key + "\\D{0,40}?\\[Bool\\]\\s*true", true},
        };
        std::vector<FlagPattern> compiled;
        for (const auto& [source, result] : sources) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(source), UREGEX_CASE_INSENSITIVE, parseError, status));
            if (U_SUCCESS(status)) compiled.push_back({std::move(pattern), result});
        }
        return compiled;
    }();
    return patterns;
}

// The root locale makes case folding independent of the user's language settings.
std::string lowercased(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Calls that share `seen` keep the first appearance of each place and skip later repeats.
void appendUnique(std::vector<std::string>& places, std::set<std::string>& seen, const std::vector<std::string>& more) {
    for (const auto& place : more) {
        if (seen.insert(place).second) places.push_back(place);
    }
}

}  // namespace

Entitlements entitlements(const std::string& ofAppAt) {
    // A path inside a bundle is widened to its ".app" folder; any other path is used as given.
    const std::string app = appFolder(ofAppAt).value_or(ofAppAt);
    const auto text = CodeSignature::entitlementsText(app);
    // With no signature text, the sandbox flag is false and there are no groups.
    if (!text) return {};
    return parseEntitlements(*text);
}

Entitlements parseEntitlements(const std::string& text) {
    // Once the text is a dictionary, the text scans are skipped. A missing or mistyped key yields
    // false or no groups.
    if (const auto plist = PropertyList::fromMemory(text); plist && plist->isDictionary()) {
        const auto dictionary = static_cast<plist_t>(plist->raw());
        return {plistBool(dictionary, sandboxKey).value_or(false),
                plistTexts(dictionary, groupsKey).value_or(std::vector<std::string>{})};
    }
    return {sandboxFlag(text), applicationGroups(text)};
}

bool sandboxFlag(const std::string& inText) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(inText);
    for (const auto& [pattern, result] : sandboxPatterns()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
        // When no pattern matches, or the matcher fails, the app counts as not sandboxed.
        if (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) return result;
    }
    return false;
}

// Lines are skipped until one contains the groups key. After that, "[String]" values are collected
// until the next "[Key]" line. For example, "[Key] com.apple.security.application-groups",
// "[Array]", "[String] group.x", "[Key] other" gives {"group.x"}.
std::vector<std::string> applicationGroups(const std::string& inText) {
    std::vector<std::string> groups;
    bool seenKey = false;
    for (const auto& raw : text::splitLines(inText)) {
        const std::string line = text::trimSpacesAndTabs(raw);
        if (line.empty()) continue;
        if (!seenKey) {
            seenKey = line.find(groupsKey) != std::string::npos;
            continue;
        }
        if (line.find(groupsKey) != std::string::npos) continue;
        if (line.starts_with("[Key]")) break;
        if (line.starts_with("[String]")) {
            const std::string group = text::trimSpacesAndTabs(line.substr(std::string("[String]").size()));
            if (!group.empty()) groups.push_back(group);
        }
    }
    return groups;
}

bool isElectronApp(const std::string& at) {
    const auto app = appFolder(at);
    if (!app) {
        // Installs outside a bundle: Electron ships its app archive or its sandbox helper beside the executable.
        const std::string folder = at.substr(0, at.find_last_of('/') == std::string::npos ? 0 : at.find_last_of('/'));
        return !folder.empty() && !PathText::isFolder(at) &&
               (PathText::exists(FileKit::join({folder, "resources", "app.asar"})) ||
                PathText::exists(FileKit::join({folder, "chrome-sandbox"})));
    }
    const std::string frameworks = FileKit::join({*app, "Contents", "Frameworks"});
    if (PathText::exists(FileKit::join({frameworks, "Electron Framework.framework"}))) return true;
    // Any framework that carries libGLESv2.dylib in its Libraries folder also counts, so a
    // framework under another name is still recognised.
    for (const auto& name : FileKit::names(frameworks)) {
        if (name.ends_with(".framework") &&
            PathText::exists(FileKit::join({frameworks, name, "Libraries", "libGLESv2.dylib"}))) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> libraryPaths(const std::string& bundleID, const std::string& home) {
    const std::string library = FileKit::join({home, "Library"});
    return {
        FileKit::join({library, "Application Support", bundleID}),
        FileKit::join({library, "Caches", bundleID}),
        FileKit::join({library, "Containers", bundleID}),
        FileKit::join({library, "Group Containers", "group." + bundleID}),
        FileKit::join({library, "HTTPStorages", bundleID}),
        FileKit::join({library, "Preferences", bundleID + ".plist"}),
        FileKit::join({library, "Saved Application State", bundleID + ".savedState"}),
        FileKit::join({library, "WebKit", bundleID}),
    };
}

std::vector<std::string> groupContainers(const std::vector<std::string>& groups, const std::string& home) {
    std::vector<std::string> places;
    for (const auto& group : groups) {
        // Empty names, names containing '/' and names starting with '.' are skipped, so each
        // result is exactly one folder under Group Containers.
        if (group.empty() || group.find('/') != std::string::npos || group.starts_with(".")) continue;
        places.push_back(FileKit::join({home, "Library", "Group Containers", group}));
    }
    return places;
}

std::vector<std::string> bundleNames(const std::optional<std::string>& ofAppAt,
                                     const std::optional<std::string>& displayName) {
    std::vector<std::optional<std::string>> candidates;
    if (ofAppAt) {
        // When the bundle opens, its name and display name become candidates even if they are
        // absent; the absent ones are filtered out below.
        if (const auto bundle = AppBundle::open(*ofAppAt)) {
            candidates.push_back(bundle->name);
            candidates.push_back(bundle->displayName);
        }
        // The folder name without ".app" is a candidate whether or not the bundle opened.
        candidates.emplace_back(PathText::lastComponentWithoutExtension(*ofAppAt));
    }
    candidates.push_back(displayName);
    std::vector<std::string> names;
    for (const auto& candidate : candidates) {
        if (!candidate) continue;
        const std::string name = text::trimSpacesAndTabs(*candidate);
        // Names are trimmed and run through the same filter as group identifiers. A repeat keeps
        // only its first position.
        if (name.empty() || name.find('/') != std::string::npos || name.starts_with(".")) continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::vector<std::string> applicationSupportFolders(const std::vector<std::string>& named, const std::string& home) {
    // With no names, the Application Support folder is not listed at all.
    if (named.empty()) return {};
    const std::string support = FileKit::join({home, "Library", "Application Support"});
    std::unordered_map<std::string, std::string> listed;
    // Lower-cased entry names map to the names on disk. If two entries differ only in case, the
    // later one in the listing wins.
    for (const auto& entry : FileKit::names(support)) listed[lowercased(entry)] = entry;
    std::vector<std::string> places;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (const auto found = listed.find(lowercased(named[i])); found != listed.end()) {
            places.push_back(FileKit::join({support, found->second}));
        } else if (i == 0) {
            places.push_back(FileKit::join({support, named[i]}));
        }
    }
    return places;
}

std::vector<std::string> dataPaths(const std::optional<AppDefinition>& forDefinition, const std::string& home) {
    if (!forDefinition) return {};
    const AppDefinition& definition = *forDefinition;
    std::optional<std::string> appPath;
    std::vector<std::string> groups;
    // The cached lookup runs with the slower search on. An executable outside any bundle gives no
    // app folder, but its entitlements are still read from the executable path.
    if (const auto found = cachedExecutable(definition, true, home)) {
        appPath = appFolder(*found);
        groups = entitlements(*found).applicationGroups;
    }
    std::vector<std::string> places;
    std::set<std::string> seen;
    if (definition.bundle && !definition.bundle->empty())
        appendUnique(places, seen, libraryPaths(*definition.bundle, home));
    // Definitions with a command skip the Application Support folders named after the app.
    if (!definition.command) {
        appendUnique(places, seen, applicationSupportFolders(bundleNames(appPath, definition.displayName), home));
    }
    appendUnique(places, seen, groupContainers(groups, home));
    std::vector<std::string> own;
    for (const auto& path : definition.dataPaths.value_or(std::vector<std::string>{})) {
        // The definition's own paths are expanded against `home` before they are merged in last.
        own.push_back(FileKit::expand(path, home));
    }
    appendUnique(places, seen, own);
    return places;
}

}  // namespace qv::AppCatalog
