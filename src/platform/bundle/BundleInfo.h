#pragma once

#include <optional>
#include <string>

namespace qv {

// The identity of the running app, read from the Info.plist of the bundle that holds the executable.
struct BundleInfo {
    std::string bundlePath;      // ".../QV.app", empty when the executable is not inside a bundle
    std::string identifier;      // "CFBundleIdentifier"
    std::string shortVersion;    // "CFBundleShortVersionString"
    std::string buildVersion;    // "CFBundleVersion"
    std::string displayName;     // "CFBundleDisplayName"
    std::string name;            // "CFBundleName"
    std::string executableName;  // "CFBundleExecutable"

    // The bundle of the running executable (found from /proc/self/exe), read once.
    // Tests replace it with `override`.
    static const BundleInfo& main();
    static void override(std::optional<BundleInfo> info);

    // Reads <bundle>/Contents/Info.plist; fields that are missing or not text stay empty.
    static BundleInfo read(const std::string& bundlePath);
    // The ".app" folder that contains the given executable path, or empty.
    static std::string bundleContaining(const std::string& executablePath);

    bool isDebugIdentity() const;
};

// The file name of the running app's executable (the last component of the main bundle's
// "CFBundleExecutable"), or "qv" when the bundle names none.
std::string appExecutableName();

}  // namespace qv
