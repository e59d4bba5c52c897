#pragma once

#include <optional>
#include <string>

namespace qv {

// An application bundle on disk: a folder shaped like "X.app/Contents/Info.plist". The values come from its
// Info.plist (XML or binary); a key that is missing or not text is absent, and a missing or corrupt Info.plist
// leaves every value absent while the folder still opens as a bundle.
struct AppBundle {
    std::string path;
    std::optional<std::string> identifier;   // "CFBundleIdentifier"
    std::optional<std::string> executable;   // "CFBundleExecutable"
    std::optional<std::string> name;         // "CFBundleName"
    std::optional<std::string> displayName;  // "CFBundleDisplayName"

    // The bundle at `path`; nothing when no folder exists there.
    static std::optional<AppBundle> open(const std::string& path);
};

}  // namespace qv
