#include "platform/apps/CodeSignature.h"

#include <fstream>
#include <iterator>

namespace qv::CodeSignature {

std::optional<std::string> entitlementsText(const std::string& appFolder) {
    std::ifstream in(appFolder + "/Contents/Resources/entitlements.plist", std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

}  // namespace qv::CodeSignature
