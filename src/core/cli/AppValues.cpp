/*
 * Reads app-wide values from the main bundle and the standard defaults domain. Only clientID
 * writes: it stores a fresh UUID when it finds none, so later calls return that same id.
 */
#include "core/cli/AppValues.h"

#include "platform/bundle/BundleInfo.h"
#include "platform/random/SecureRandom.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace qv::AppValues {

namespace {

// Makes a missing bundle field visible in releaseName instead of leaving an empty slot.
std::string orQuestionMark(const std::string& value) { return value.empty() ? "?" : value; }

}  // namespace

std::string releaseName() {
    const BundleInfo& bundle = BundleInfo::main();
    return orQuestionMark(bundle.identifier) + "@" + orQuestionMark(bundle.shortVersion) + "+" +
           orQuestionMark(bundle.buildVersion);
}

std::string clientID(Defaults& defaults) {
    DefaultsDomain domain = DefaultsDomain::standard(defaults);
    if (const auto stored = domain.stringFor("ClientId"); stored && !stored->empty()) return *stored;
    std::string id = newUUID();
    domain.set("ClientId", id);
    return id;
}

std::string appDisplayName() {
    const BundleInfo& bundle = BundleInfo::main();
    if (!bundle.displayName.empty()) return bundle.displayName;
    if (!bundle.name.empty()) return bundle.name;
    return "QV";
}

std::string newUUID() {
    std::array<std::uint8_t, 16> bytes{};
    SecureRandom::fill(bytes.data(), bytes.size());
    // Only bytes 6 and 8 lose bits to the version and variant, so 122 of the 128 bits stay random.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 hex digits plus 4
        // dashes make 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace qv::AppValues
