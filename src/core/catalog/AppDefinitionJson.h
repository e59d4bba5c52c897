#pragma once

#include "core/catalog/AppDefinition.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

// The JSON form of app definitions as stored under "app" in "launcher.json". Writing leaves absent fields out;
// the store's writer sorts the keys. Reading takes a missing key and null alike as absent and ignores unknown
// keys; a value of the wrong type fails the whole value.
namespace qv {

// A definition that cannot be read. `what()` is the description; `codingPath` names the offending value, keys
// joined with "." (array positions as "[n]"), relative to the value that was read.
class AppDefinitionDecodeError : public std::runtime_error {
public:
    AppDefinitionDecodeError(std::string codingPath, const std::string& description)
        : std::runtime_error(description), codingPath(std::move(codingPath)) {}
    std::string codingPath;
};

nlohmann::json toJson(const PassPaths& passPaths);
nlohmann::json toJson(const AppDefinition& definition);

// Throw AppDefinitionDecodeError.
PassPaths passPathsFromJson(const nlohmann::json& json);
AppDefinition appDefinitionFromJson(const nlohmann::json& json);

// The same, for nlohmann's conversions (`json = definition`, `json.get<AppDefinition>()`).
void to_json(nlohmann::json& json, const PassPaths& passPaths);
void from_json(const nlohmann::json& json, PassPaths& passPaths);
void to_json(nlohmann::json& json, const AppDefinition& definition);
void from_json(const nlohmann::json& json, AppDefinition& definition);

}  // namespace qv
