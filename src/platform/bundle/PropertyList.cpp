/*
 * Wraps a libplist node for reading and converts between libplist trees and PlistValue. readFile
 * loads the bytes and fromMemory parses them in whatever form plist_from_memory detects. stringFor
 * reads one text key of a dictionary root directly. value converts the whole tree through toValue:
 * UID and key children are dropped, while any other unsupported node or too-deep nesting makes the
 * whole result nothing. toXml goes the other way through toNode, and text from libplist is copied
 * into std::string before its buffer is freed.
 */
#include "platform/bundle/PropertyList.h"

#include "platform/files/FileIO.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace qv {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC in a signed 32-bit field.
constexpr std::int64_t referenceDateOffset = 978307200;
// Nesting deeper than this is not a settings file; refusing it keeps the recursion bounded.
constexpr int maxDepth = 256;

// Lets Node own a tree made by toNode, so toXml releases it with plist_free when it returns.
struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Copies a C string handed over by libplist, a null pointer giving "", then frees it with free.
std::string takeString(char* text) {
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

std::optional<PlistValue> toValue(plist_t node, int depth) {
    // The root is depth 0, so a value 257 levels down makes the whole conversion fail instead of
    // recursing further.
    if (depth > maxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return PlistValue(flag != 0);
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            return PlistValue(static_cast<std::int64_t>(number));
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return PlistValue(number);
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            return PlistValue(takeString(text));
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            // Data is copied by length, so embedded zero bytes survive; a null buffer gives empty
            // data.
            PlistValue::Data data{bytes ? std::string(bytes, length) : std::string()};
            std::free(bytes);
            return PlistValue(std::move(data));
        }
        case PLIST_DATE: {
            int32_t seconds = 0;
            int32_t micros = 0;
            plist_get_date_val(node, &seconds, &micros);
            // Microseconds are read and dropped, matching Date's whole seconds. Adding the offset
            // moves the count to the Unix epoch that sys_seconds counts from.
            return PlistValue(PlistValue::Date(std::chrono::seconds(seconds + referenceDateOffset)));
        }
        case PLIST_ARRAY: {
            PlistValue::Array items;
            const uint32_t count = plist_array_get_size(node);
            for (uint32_t i = 0; i < count; ++i) {
                plist_t item = plist_array_get_item(node, i);
                // UID and bare key nodes have no PlistValue kind, so they are left out and the
                // array shrinks rather than failing.
                const bool supported = plist_get_node_type(item) != PLIST_UID && plist_get_node_type(item) != PLIST_KEY;
                if (!supported) continue;
                auto value = toValue(item, depth + 1);
                // Any other failed item, such as one nested too deep, fails the whole array.
                if (!value) return std::nullopt;
                items.push_back(std::move(*value));
            }
            return PlistValue(std::move(items));
        }
        case PLIST_DICT: {
            PlistValue::Dictionary entries;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            bool tooDeep = false;
            // The walk ends when the iterator reports no item, or at the first child that fails to
            // convert.
            while (iter != nullptr && !tooDeep) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                if (item == nullptr) {
                    // The key pointer is freed even when no item came with it.
                    std::free(key);
                    break;
                }
                std::string name = takeString(key);
                if (plist_get_node_type(item) == PLIST_UID || plist_get_node_type(item) == PLIST_KEY) continue;
                auto value = toValue(item, depth + 1);
                if (value) {
                    // insert_or_assign keeps the last value if the same key is reported twice.
                    entries.insert_or_assign(std::move(name), std::move(*value));
                } else {
                    tooDeep = true;
                }
            }
            // The iterator is released on both the success and the failure path.
            std::free(iter);
            if (tooDeep) return std::nullopt;
            return PlistValue(std::move(entries));
        }
        default:
            return std::nullopt;
    }
}

plist_t toNode(const PlistValue& value) {
    using Kind = PlistValue::Kind;
    switch (value.kind()) {
        case Kind::boolean:
            return plist_new_bool(*value.get<bool>() ? 1 : 0);
        case Kind::integer:
            return plist_new_uint(static_cast<uint64_t>(*value.get<std::int64_t>()));
        case Kind::real:
            return plist_new_real(*value.get<double>());
        case Kind::string:
            return plist_new_string(value.get<std::string>()->c_str());
        case Kind::data: {
            const auto& bytes = value.get<PlistValue::Data>()->bytes;
            return plist_new_data(bytes.data(), bytes.size());
        }
        case Kind::date: {
            // The field holds about 68 years either side of 2001; later or earlier dates are pinned to its ends.
            const std::int64_t seconds =
                value.get<PlistValue::Date>()->time_since_epoch().count() - referenceDateOffset;
            // A value 3 billion seconds past the reference is written as 2147483647, int32's
            // maximum.
            const auto clamped = std::clamp<std::int64_t>(seconds, std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max());
            // Microseconds are written as zero, matching Date's whole seconds.
            return plist_new_date(static_cast<int32_t>(clamped), 0);
        }
        case Kind::array: {
            plist_t array = plist_new_array();
            // Children are built depth-first and appended in order; dictionaries below follow the
            // map's sorted key order.
            for (const auto& item : *value.get<PlistValue::Array>()) plist_array_append_item(array, toNode(item));
            return array;
        }
        case Kind::dictionary: {
            plist_t dict = plist_new_dict();
            for (const auto& [key, item] : *value.get<PlistValue::Dictionary>())
                plist_dict_set_item(dict, key.c_str(), toNode(item));
            return dict;
        }
    }
    // A kind outside the enumerators falls through to a false boolean node.
    return plist_new_bool(0);
}

}  // namespace

void PropertyList::Free::operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }

std::optional<PropertyList> PropertyList::readFile(const std::string& path) {
    // A folder, a device or an unreadable file is simply no property list; nor is one too large to parse.
    const auto bytes = FileIO::read(path, std::numeric_limits<uint32_t>::max());
    if (!bytes) return std::nullopt;
    return fromMemory(*bytes);
}

std::optional<PlistValue::Dictionary> PropertyList::readDictionary(const std::string& path) {
    const auto plist = readFile(path);
    if (!plist) return std::nullopt;
    const auto value = plist->value();
    if (!value || !value->get<PlistValue::Dictionary>()) return std::nullopt;
    // The dictionary is copied out of the converted tree; a root of another kind, or a tree that
    // fails to convert, gives nothing.
    return *value->get<PlistValue::Dictionary>();
}

std::optional<PropertyList> PropertyList::fromMemory(const std::string& bytes) {
    // Empty input is refused before parsing, and so is input longer than the 32-bit length the
    // parser takes.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t node = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
    // A parse failure shows up as a null node; a non-null node is handed to the PropertyList,
    // whose Free deleter calls plist_free.
    if (node == nullptr) return std::nullopt;
    return PropertyList(node);
}

bool PropertyList::isDictionary() const { return plist_get_node_type(static_cast<plist_t>(raw())) == PLIST_DICT; }

std::optional<std::string> PropertyList::stringFor(const std::string& key) const {
    // A non-dictionary root, a missing key and a value that is not a string each give nothing, so
    // an integer 42 is not turned into "42".
    if (!isDictionary()) return std::nullopt;
    plist_t item = plist_dict_get_item(static_cast<plist_t>(raw()), key.c_str());
    if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(item, &value);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    std::free(value);
    return text;
}

// Builds a fresh PlistValue tree from the root at depth 0 on each call.
std::optional<PlistValue> PropertyList::value() const { return toValue(static_cast<plist_t>(raw()), 0); }

std::string PropertyList::toXml(const PlistValue& value) {
    const Node node(toNode(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    // The text is copied by length. A null result gives an empty string, and the buffer is
    // released with libplist's own free function.
    std::string text = xml ? std::string(xml, length) : std::string();
    plist_to_xml_free(xml);
    return text;
}

}  // namespace qv
