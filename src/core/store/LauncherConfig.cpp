/*
 * Converts a LauncherConfig to and from the JSON of its "launcher.json". Decoding goes through
 * small helpers that look a key up, treat JSON null as absent, check the type and throw
 * DecodeError with a message that starts with the key. Encoding always writes the required fields
 * and writes the optional ones only when they hold a value. decode parses the text first and then
 * hands the object to fromJson. The remaining methods work out the bundle identifier of the
 * launcher's app and map the stored network text to NetworkAccess and back.
 */
#include "core/store/LauncherConfig.h"

#include "core/catalog/AppDefinitionJson.h"
#include "core/json/JsonWriter.h"

namespace qv {
namespace {

using nlohmann::json;

// Every decoding failure comes through here, so the message names the key first, e.g. "\"mode\":
// missing".
[[noreturn]] void fail(const std::string& key, const std::string& problem) {
    throw LauncherConfig::DecodeError("\"" + key + "\": " + problem);
}

// Returns null both for an absent key and for a JSON null, so every reader below treats the two
// alike.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Because null counts as missing, {"name": null} fails with "\"name\": missing".
const json& required(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr) fail(key, "missing");
    return *value;
}

std::string text(const json& value, const char* key) {
    if (!value.is_string()) fail(key, "not a string");
    return value.get<std::string>();
}

// A single non-string element fails the whole array, and the message names the array's key, not
// the element's position.
std::vector<std::string> texts(const json& value, const char* key) {
    if (!value.is_array()) fail(key, "not an array");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& element : value) out.push_back(text(element, key));
    return out;
}

// The string check comes first, so a number gives "not a string" rather than "not an ISO 8601
// date".
IsoDate::Date date(const json& value, const char* key) {
    const auto parsed = IsoDate::parse(text(value, key));
    if (!parsed) fail(key, "not an ISO 8601 date");
    return *parsed;
}

std::optional<std::string> optionalText(const json& object, const char* key) {
    const json* value = member(object, key);
    return value ? std::optional(text(*value, key)) : std::nullopt;
}

std::optional<bool> optionalFlag(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean()) fail(key, "not a boolean");
    return value->get<bool>();
}

// An empty optional leaves the key out of the object altogether; null is never written.
template <typename T>
void put(json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

}  // namespace

json LauncherConfig::toJson() const {
    json object = json::object();
    object["name"] = name;
    put(object, "alias", alias);
    object["mode"] = mode;
    put(object, "workDir", workDir);
    put(object, "currentDirectory", currentDirectory);
    object["appArgs"] = appArgs;
    put(object, "observe", observe);
    // The app definition is written with the catalogue's own JSON encoder, the counterpart of
    // appDefinitionFromJson in fromJson.
    if (app) object["app"] = qv::toJson(*app);
    put(object, "rules", rules);
    put(object, "toolchain", toolchain);
    put(object, "openWithOtherApps", openWithOtherApps);
    put(object, "network", network);
    put(object, "terminal", terminal);
    object["createdAt"] = IsoDate::format(createdAt);
    object["modifiedAt"] = IsoDate::format(modifiedAt);
    return object;
}

std::string LauncherConfig::encode() const { return JsonWriter::write(toJson()); }

LauncherConfig LauncherConfig::fromJson(const json& object) {
    // Required keys are checked in the order below, so a file that lacks both "name" and "mode"
    // reports "name".
    if (!object.is_object()) throw DecodeError("not a JSON object");
    LauncherConfig config;
    config.name = text(required(object, "name"), "name");
    config.alias = optionalText(object, "alias");
    config.mode = text(required(object, "mode"), "mode");
    config.workDir = optionalText(object, "workDir");
    config.currentDirectory = optionalFlag(object, "currentDirectory");
    config.appArgs = texts(required(object, "appArgs"), "appArgs");
    config.observe = optionalFlag(object, "observe");
    // Any exception from the app decoder is turned into a DecodeError for "app" that keeps the
    // decoder's message.
    if (const json* app = member(object, "app")) {
        try {
            config.app = appDefinitionFromJson(*app);
        } catch (const std::exception& error) {
            fail("app", error.what());
        }
    }
    // rules stays absent unless the key is present and not null; an empty array gives an empty
    // list.
    if (const json* rules = member(object, "rules")) config.rules = texts(*rules, "rules");
    config.toolchain = optionalFlag(object, "toolchain");
    config.openWithOtherApps = optionalFlag(object, "openWithOtherApps");
    config.network = optionalText(object, "network");
    config.terminal = optionalText(object, "terminal");
    config.createdAt = date(required(object, "createdAt"), "createdAt");
    config.modifiedAt = date(required(object, "modifiedAt"), "modifiedAt");
    return config;
}

// Only parse errors need converting here, because fromJson already throws DecodeError itself.
LauncherConfig LauncherConfig::decode(std::string_view text) {
    json object;
    try {
        object = json::parse(text);
    } catch (const json::exception& error) {
        throw DecodeError(error.what());
    }
    return fromJson(object);
}

// When the launcher has its own app, the table is not consulted at all, even if it has an entry
// for mode.
std::optional<std::string> LauncherConfig::bundleIdentifier(const std::map<std::string, AppDefinition>& apps) const {
    const AppDefinition* definition = nullptr;
    if (app) {
        definition = &*app;
    } else if (const auto it = apps.find(mode); it != apps.end()) {
        definition = &it->second;
    }
    // An empty bundle string counts as no identifier, the same as an absent one.
    if (definition == nullptr || !definition->bundle || definition->bundle->empty()) return std::nullopt;
    return definition->bundle;
}

NetworkAccess LauncherConfig::networkAccess() const {
    // Both an absent value and text that networkAccessFromRaw does not recognise read as full
    // access.
    if (!network) return NetworkAccess::full;
    return networkAccessFromRaw(*network).value_or(NetworkAccess::full);
}

void LauncherConfig::setNetworkAccess(NetworkAccess access) {
    // Full is stored as absence, so "full" never appears in the file; every other value stores its
    // raw text.
    if (access == NetworkAccess::full) {
        network.reset();
    } else {
        network = std::string(rawValue(access));
    }
}

}  // namespace qv
