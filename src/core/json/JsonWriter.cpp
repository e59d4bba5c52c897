#include "core/json/JsonWriter.h"

namespace qv::JsonWriter {
namespace {

// nlohmann escapes quotes, backslashes and control characters and rejects invalid UTF-8; the platform
// writer additionally escapes the forward slash.
void appendString(std::string& out, const std::string& text) {
    const std::string quoted = nlohmann::json(text).dump();
    for (char c : quoted) {
        if (c == '/') out += '\\';
        out += c;
    }
}

void appendValue(std::string& out, const nlohmann::json& value, Layout layout, int depth) {
    const bool pretty = layout == Layout::pretty;
    auto newline = [&](int level) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<size_t>(level) * 2, ' ');
    };

    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        // nlohmann::json keeps object members in a std::map, so they come out sorted by key.
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            appendString(out, it.key());
            out += pretty ? " : " : ":";
            appendValue(out, it.value(), layout, depth + 1);
        }
        newline(depth);
        out += '}';
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            appendValue(out, element, layout, depth + 1);
        }
        newline(depth);
        out += ']';
    } else if (value.is_string()) {
        appendString(out, value.get_ref<const std::string&>());
    } else {
        // null, booleans and numbers: nlohmann's forms are the platform's (true, false, 42, -7, 0.5).
        out += value.dump();
    }
}

}  // namespace

std::string write(const nlohmann::json& value, Layout layout) {
    std::string out;
    appendValue(out, value, layout, 0);
    return out;
}

}  // namespace qv::JsonWriter
