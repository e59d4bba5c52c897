/*
 * Reads an app bundle's entitlements property list as raw bytes, treating a missing file and an
 * empty one alike.
 */
#include "platform/apps/CodeSignature.h"

#include "platform/files/FileIO.h"

namespace qv::CodeSignature {

std::optional<std::string> entitlementsText(const std::string& appFolder) {
    auto bytes = FileIO::read(appFolder + "/Contents/Resources/entitlements.plist");
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
}

}  // namespace qv::CodeSignature
