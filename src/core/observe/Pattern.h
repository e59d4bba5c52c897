#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A regular expression compiled once (PCRE2, Unicode classes) and matched against UTF-8 text from any
// thread. Text that is not valid UTF-8 never matches.
class Pattern {
public:
    // Nothing when the pattern does not compile.
    static std::optional<Pattern> compile(std::string_view pattern);

    // The whole match, then each group (empty when it took no part); groups past `maxGroups` are not kept.
    struct Match {
        static constexpr size_t maxGroups = 8;
        std::array<std::string_view, maxGroups> groups;
        std::string_view operator[](size_t index) const { return groups.at(index); }
    };

    // The first match anywhere in text; none when nothing matches.
    std::optional<Match> search(std::string_view text) const;
    // Every match, left to right without overlap, replaced by `replacement`.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    bool matchesAnywhere(std::string_view text) const { return search(text).has_value(); }

private:
    struct Code;
    std::shared_ptr<const Code> code_;
};

}  // namespace qv
