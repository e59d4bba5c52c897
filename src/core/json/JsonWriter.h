#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qv::JsonWriter {

enum class Layout {
    // One member per line, nested values indented by two blanks, "key" : value.
    pretty,
    // Everything on one line without blanks.
    compact,
};

// Writes a JSON value the way the platform's JSON writer does: object keys sorted, every "/" inside
// a string written as "\/", booleans as true/false, integers without a fraction, no line break at the
// end. Empty arrays and objects are written as [] and {}. Throws nlohmann::json::type_error when a
// string is not valid UTF-8, so nothing half-encoded is ever produced.
std::string write(const nlohmann::json& value, Layout layout = Layout::pretty);

}  // namespace qv::JsonWriter
