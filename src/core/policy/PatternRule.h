#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace qv {

// One stored wildcard rule: a glob relative to a base folder, optionally confined to a folder.
struct PatternRule {
    // The pattern as the rule line wrote it (after the compiler's conversion).
    std::string source;
    // The absolute folder the pattern is relative to.
    std::string base;
    // The pattern relative to `base`.
    std::string glob;
    // The folder a pattern from a rule file above a scanned folder is confined to; absent when unconfined.
    std::optional<std::string> scope;

    // Equal when all four fields are equal; an absent scope differs from every present one.
    bool operator==(const PatternRule&) const = default;
};

}  // namespace qv

template <>
struct std::hash<qv::PatternRule> {
    std::size_t operator()(const qv::PatternRule& rule) const noexcept {
        std::size_t seed = std::hash<std::string>{}(rule.source);
        auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(std::hash<std::string>{}(rule.base));
        mix(std::hash<std::string>{}(rule.glob));
        mix(rule.scope ? std::hash<std::string>{}(*rule.scope) : 0x51ed270b27c5a3e1ULL);
        return seed;
    }
};
