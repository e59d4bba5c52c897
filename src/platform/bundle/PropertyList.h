#pragma once

#include "platform/bundle/PlistValue.h"

#include <memory>
#include <optional>
#include <string>

namespace qv {

// An owned property-list value (libplist), read from XML or binary form.
class PropertyList {
public:
    static std::optional<PropertyList> readFile(const std::string& path);
    static std::optional<PropertyList> fromMemory(const std::string& bytes);
    // The dictionary at the root of a property-list file; nothing when the file cannot be read or its root is
    // no dictionary.
    static std::optional<PlistValue::Dictionary> readDictionary(const std::string& path);

    bool isDictionary() const;
    // The text under `key` of a dictionary, or nothing when missing or not text.
    std::optional<std::string> stringFor(const std::string& key) const;

    // The whole content as a value; nothing when the root is of a kind a value cannot hold or nests too
    // deeply. Entries of such kinds inside arrays and dictionaries are left out.
    std::optional<PlistValue> value() const;
    // The XML form of a value.
    static std::string toXml(const PlistValue& value);

    void* raw() const { return node_.get(); }

private:
    struct Free {
        void operator()(void* node) const;
    };
    explicit PropertyList(void* node) : node_(node) {}
    std::unique_ptr<void, Free> node_;
};

}  // namespace qv
