#pragma once

#include <optional>
#include <string>

// The entitlements an app declares. Apps here carry no code signature to read them from; a bundle states them
// in "Contents/Resources/entitlements.plist", a property list in the form the signing tool prints.
namespace qv::CodeSignature {

// The bytes of the app's entitlements file; nothing when there is none or it is empty.
std::optional<std::string> entitlementsText(const std::string& appFolder);

}  // namespace qv::CodeSignature
