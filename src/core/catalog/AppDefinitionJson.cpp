/*
 * Converts app definitions and their pass-paths choice between nlohmann::json and the structs.
 * Reading starts at appDefinitionFromJson or passPathsFromJson and passes through readDefinition
 * and readPassPaths into small readers. Each reader is handed the dotted path of the value it
 * reads, so the first wrong value throws AppDefinitionDecodeError naming where it sits. Writing
 * goes the other way through toJson and emits only the fields that are present. A pass-paths
 * choice is an object with exactly one key, whose payload, if any, sits under "_0". The to_json
 * and from_json pair lets nlohmann's own conversions route through the same code.
 */
#include "core/catalog/AppDefinitionJson.h"

#include <limits>

namespace qv {

namespace {

using nlohmann::json;

// Thrown when a pass-paths object holds none, or more than one, of its four known keys.
const char* const invalidKeyCount = "Invalid number of keys found, expected one.";

// Extends a coding path by one key. At the root, where the path is empty, the result is just the
// key, so a top-level field reads "env" and a nested one "env.HOME".
std::string child(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// Names a JSON type for error messages; every numeric kind, whether signed, unsigned or float,
// falls through to "a number".
std::string typeName(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::string:
            return "a string";
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        case json::value_t::discarded:
            return "nothing";
        default:
            return "a number";
    }
}

// Never returns, which lets the readers end on a call to it without a return value after it.
[[noreturn]] void mismatch(const std::string& path, const char* expected, const json& found) {
    throw AppDefinitionDecodeError(
        path, std::string("Expected to decode ") + expected + " but found " + typeName(found) + " instead.");
}

const json& requireObject(const json& value, const std::string& path) {
    if (!value.is_object()) mismatch(path, "a dictionary", value);
    return value;
}

std::string readString(const json& value, const std::string& path) {
    if (!value.is_string()) mismatch(path, "a string", value);
    return value.get<std::string>();
}

// Each element is checked under its own indexed path, so a number at position 2 of "args" reports
// "args[2]"; an empty array gives an empty vector.
std::vector<std::string> readStrings(const json& value, const std::string& path) {
    if (!value.is_array()) mismatch(path, "an array", value);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < value.size(); ++i) {
        texts.push_back(readString(value[i], path + "[" + std::to_string(i) + "]"));
    }
    return texts;
}

// Accepts signed integers, unsigned ones up to the int64 maximum, and floats that hold a whole
// number. An unsigned value above the maximum falls past every test and ends in the type mismatch.
std::int64_t readInt64(const json& value, const std::string& path) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // A whole number written with a fraction part still reads; anything else does not fit an integer.
        if (number == static_cast<double>(static_cast<std::int64_t>(number)) && number >= -9.2e18 && number <= 9.2e18) {
            return static_cast<std::int64_t>(number);
        }
        // A float that fails the whole-number test, such as 2.5, throws this message rather than a
        // type mismatch.
        throw AppDefinitionDecodeError(path, "Parsed JSON number does not fit in Int64.");
    }
    mismatch(path, "an integer", value);
}

// The member `key` of an object, or null when it is missing.
const json& member(const json& object, const std::string& key) {
    // A default-constructed json is null, so a missing key and an explicit null look alike to
    // callers. It is static so that the returned reference stays valid.
    static const json missing;
    const auto found = object.find(key);
    return found == object.end() ? missing : *found;
}

// Unlike member, a missing key here throws, naming the key and the enclosing path.
const json& requiredMember(const json& object, const std::string& key, const std::string& path) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw AppDefinitionDecodeError(path, "No value associated with key \"" + key + "\".");
    }
    return *found;
}

// Leaves the field unset when the key is missing or null. Any other value must satisfy read, which
// gets the child path for its errors.
template <typename T, typename Read>
void readOptional(const json& object, const std::string& key, const std::string& path, std::optional<T>& field,
                  Read read) {
    const json& value = member(object, key);
    if (value.is_null()) return;
    field = read(value, child(path, key));
}

// Counts which of the four known keys are present and ignores any others; exactly one is required.
// Even the cases without a payload must hold an object, such as {"all":{}}. The other two carry
// their value under "_0", so {"first":{"_0":2}} reads as First with count 2.
PassPaths readPassPaths(const json& value, const std::string& path) {
    requireObject(value, path);
    std::vector<std::string> keys;
    for (const char* key : {"all", "none", "first", "explicit"}) {
        if (value.contains(key)) keys.emplace_back(key);
    }
    if (keys.size() != 1) throw AppDefinitionDecodeError(path, invalidKeyCount);
    const std::string& key = keys.front();
    const std::string nestedPath = child(path, key);
    const json& nested = requireObject(value.at(key), nestedPath);
    if (key == "all") return PassPaths::all();
    if (key == "none") return PassPaths::none();
    const std::string payloadPath = child(nestedPath, "_0");
    const json& payload = requiredMember(nested, "_0", nestedPath);
    if (key == "first") return PassPaths::first(readInt64(payload, payloadPath));
    // Only "explicit" can remain here, because the key check admits just one of the four names.
    return PassPaths::explicitPaths(readStrings(payload, payloadPath));
}

// Fields are read in a fixed order, so when several values are wrong, the first one in this order
// is the one reported.
AppDefinition readDefinition(const json& value, const std::string& path) {
    requireObject(value, path);
    AppDefinition definition;
    readOptional(value, "displayName", path, definition.displayName, readString);
    readOptional(value, "bundle", path, definition.bundle, readString);
    readOptional(value, "binary", path, definition.binary, readString);
    readOptional(value, "path", path, definition.path, readString);
    readOptional(value, "fallback", path, definition.fallback, readString);
    readOptional(value, "command", path, definition.command, readString);
    readOptional(value, "args", path, definition.args, readStrings);
    readOptional(value, "passPaths", path, definition.passPaths, readPassPaths);
    readOptional(value, "paths", path, definition.paths, readStrings);
    readOptional(value, "dataPaths", path, definition.dataPaths, readStrings);
    const auto readBool = [](const json& flag, const std::string& at) {
        if (!flag.is_boolean()) mismatch(at, "a boolean", flag);
        return flag.get<bool>();
    };
    readOptional(value, "toolchain", path, definition.toolchain, readBool);
    readOptional(value, "keychain", path, definition.keychain, readBool);
    readOptional(value, "env", path, definition.env, [](const json& env, const std::string& at) {
        requireObject(env, at);
        std::map<std::string, std::string> entries;
        // Every environment value must be a string; a number under the name HOME reports
        // "env.HOME".
        for (const auto& [name, entry] : env.items()) entries[name] = readString(entry, child(at, name));
        return entries;
    });
    return definition;
}

// Writes only present fields, through nlohmann's conversion for T, so absent fields are left out
// rather than written as null.
template <typename T>
void writeOptional(json& object, const char* key, const std::optional<T>& field) {
    if (field) object[key] = *field;
}

}  // namespace

// Produces the same one-key shape that readPassPaths accepts, so a value written here reads back
// equal.
json toJson(const PassPaths& passPaths) {
    struct Write {
        json operator()(const PassPaths::All&) const { return {{"all", json::object()}}; }
        json operator()(const PassPaths::None&) const { return {{"none", json::object()}}; }
        json operator()(const PassPaths::First& first) const { return {{"first", {{"_0", first.count}}}}; }
        json operator()(const PassPaths::Explicit& list) const { return {{"explicit", {{"_0", list.paths}}}}; }
    };
    return std::visit(Write{}, passPaths.value);
}

json toJson(const AppDefinition& definition) {
    json object = json::object();
    writeOptional(object, "displayName", definition.displayName);
    writeOptional(object, "bundle", definition.bundle);
    writeOptional(object, "binary", definition.binary);
    writeOptional(object, "path", definition.path);
    writeOptional(object, "fallback", definition.fallback);
    writeOptional(object, "command", definition.command);
    writeOptional(object, "args", definition.args);
    // Written through toJson so that the stored form matches what readPassPaths expects.
    if (definition.passPaths) object["passPaths"] = toJson(*definition.passPaths);
    writeOptional(object, "paths", definition.paths);
    writeOptional(object, "dataPaths", definition.dataPaths);
    writeOptional(object, "toolchain", definition.toolchain);
    writeOptional(object, "keychain", definition.keychain);
    writeOptional(object, "env", definition.env);
    return object;
}

// Both start from an empty path, so every error path is relative to the value passed in.
PassPaths passPathsFromJson(const json& value) { return readPassPaths(value, ""); }
AppDefinition appDefinitionFromJson(const json& value) { return readDefinition(value, ""); }

// Found by argument-dependent lookup in namespace qv when nlohmann converts these types.
void to_json(json& value, const PassPaths& passPaths) { value = toJson(passPaths); }
void from_json(const json& value, PassPaths& passPaths) { passPaths = passPathsFromJson(value); }
void to_json(json& value, const AppDefinition& definition) { value = toJson(definition); }
void from_json(const json& value, AppDefinition& definition) { definition = appDefinitionFromJson(value); }

}  // namespace qv
