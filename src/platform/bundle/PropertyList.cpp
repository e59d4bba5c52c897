#include "platform/bundle/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qv {

void PropertyList::Free::operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }

std::optional<PropertyList> PropertyList::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return fromMemory(bytes);
}

std::optional<PropertyList> PropertyList::fromMemory(const std::string& bytes) {
    if (bytes.empty()) return std::nullopt;
    plist_t node = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
    if (node == nullptr) return std::nullopt;
    return PropertyList(node);
}

bool PropertyList::isDictionary() const { return plist_get_node_type(static_cast<plist_t>(raw())) == PLIST_DICT; }

std::optional<std::string> PropertyList::stringFor(const std::string& key) const {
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

}  // namespace qv
