#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qv {

// The access a rule gives a path. An absent rule where one is expected means "no rule".
enum class AccessRule {
    readWrite,  // "RW"
    readOnly,   // "RO"
    denied,     // "--"
};

inline constexpr std::array<AccessRule, 3> allAccessRules = {AccessRule::readWrite, AccessRule::readOnly,
                                                             AccessRule::denied};

// "RW", "RO" or "--".
std::string_view rawValue(AccessRule rule);
// The rule of an exact raw text; none for any other text.
std::optional<AccessRule> accessRuleFromRaw(std::string_view raw);

}  // namespace qv
