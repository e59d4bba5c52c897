#pragma once

#include <algorithm>
#include <string_view>

namespace qv {

// Bundle identifiers and desktop-file ids are ASCII; the app lookups compare them without regard to case.
inline bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace qv
