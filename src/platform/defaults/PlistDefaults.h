#pragma once

#include "platform/defaults/Defaults.h"

#include <string>

namespace qv {

// Settings kept as one XML property list per domain at <home>/Library/Preferences/<domain>.plist.
// Files are replaced atomically (private to the user); a missing, unreadable or corrupt file reads as
// an empty domain. Domain names that are empty, ".", "..", or hold "/" or NUL name no file: they read
// as empty and cannot be stored.
class PlistDefaults final : public Defaults {
public:
    explicit PlistDefaults(std::string home) : home_(std::move(home)) {}

    PlistValue::Dictionary load(const std::string& domain) const override;
    bool store(const std::string& domain, const PlistValue::Dictionary& values) override;

    // The file of a domain, or empty for a name that names no file.
    std::string fileFor(const std::string& domain) const;

private:
    std::string home_;
};

}  // namespace qv
