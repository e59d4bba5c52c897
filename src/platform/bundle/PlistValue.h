#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace qv {

// One property-list value: the eight kinds a property list holds, nested through arrays and dictionaries.
class PlistValue {
public:
    struct Data {
        std::string bytes;
        bool operator==(const Data&) const = default;
    };
    // Property-list dates keep whole seconds.
    using Date = std::chrono::sys_seconds;
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;

    enum class Kind { boolean, integer, real, string, data, date, array, dictionary };

    PlistValue() : value_(false) {}
    PlistValue(bool value) : value_(value) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) PlistValue(T value) : value_(static_cast<std::int64_t>(value)) {}
    PlistValue(double value) : value_(value) {}
    PlistValue(std::string value) : value_(std::move(value)) {}
    PlistValue(const char* value) : value_(std::string(value)) {}
    PlistValue(Data value) : value_(std::move(value)) {}
    PlistValue(Date value) : value_(value) {}
    PlistValue(Array value) : value_(std::move(value)) {}
    PlistValue(Dictionary value) : value_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }

    // The value when it is of kind T (bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary),
    // otherwise null.
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&value_);
    }

    bool operator==(const PlistValue&) const = default;

private:
    // Alternatives in the order of `Kind`.
    std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> value_;
};

}  // namespace qv
