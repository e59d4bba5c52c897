#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qv {

// A launcher's network setting. The stored form is the raw text of each case.
enum class NetworkAccess {
    full,   // "full": the session reaches the network like any other program
    local,  // "local": connections within this machine only
    off,    // "off": no network connections and no name lookups; local sockets still work
};

// Every case, in declaration order.
inline constexpr std::array<NetworkAccess, 3> allNetworkAccess = {NetworkAccess::full, NetworkAccess::local,
                                                                  NetworkAccess::off};

// The raw text of a case: "full", "local" or "off".
std::string_view rawValue(NetworkAccess access);
// The case of an exact raw text (case-sensitive, untrimmed); none for any other text. Callers default to `full`.
std::optional<NetworkAccess> networkAccessFromRaw(std::string_view raw);

}  // namespace qv
