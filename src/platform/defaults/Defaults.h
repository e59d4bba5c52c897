#pragma once

#include "platform/bundle/PlistValue.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The user's settings: one dictionary of typed values per domain. A domain is named by an app's
// bundle identifier; the running app's own is the standard domain (`DefaultsDomain::standard`).
class Defaults {
public:
    virtual ~Defaults() = default;

    // Every value of a domain; empty when the domain holds none or cannot be read.
    virtual PlistValue::Dictionary load(const std::string& domain) const = 0;
    // Replaces every value of a domain; false when they could not be stored.
    virtual bool store(const std::string& domain, const PlistValue::Dictionary& values) = 0;

    // Loads a domain, lets `change` edit its values and stores the result. Changes made through the same
    // object never overwrite each other.
    bool modify(const std::string& domain, const std::function<void(PlistValue::Dictionary&)>& change);

private:
    std::mutex modifyMutex_;
};

// Typed access to one domain of a store. Every read loads the domain afresh.
class DefaultsDomain {
public:
    DefaultsDomain(Defaults& defaults, std::string name) : defaults_(defaults), name_(std::move(name)) {}
    // The running app's domain: its bundle identifier, or the identifier the app was built with when the
    // running executable is not inside a bundle.
    static DefaultsDomain standard(Defaults& defaults);

    const std::string& name() const { return name_; }

    std::optional<PlistValue> value(const std::string& key) const;
    // True for a true Bool, a non-zero number, or the text "YES", "true" or "1" (any case), as written by
    // hand or by command-line tools; false otherwise and when missing.
    bool boolFor(const std::string& key) const;
    // An integer, a real (truncated), a Bool (0 or 1) or a text holding only a decimal integer.
    std::optional<std::int64_t> integerFor(const std::string& key) const;
    std::optional<std::string> stringFor(const std::string& key) const;
    // Nothing unless the value is an array of texts only.
    std::optional<std::vector<std::string>> stringArrayFor(const std::string& key) const;
    std::optional<PlistValue::Data> dataFor(const std::string& key) const;

    bool set(const std::string& key, PlistValue value);
    bool remove(const std::string& key);

private:
    Defaults& defaults_;
    std::string name_;
};

}  // namespace qv
