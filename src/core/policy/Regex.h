#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// A compiled regular expression with ICU's semantics (the platform's), compiled with no options. Immutable and
// safe to share between threads. Matching is bounded: a search that runs past a fixed step limit counts as no
// match, so no expression can make a caller wait on exponential backtracking.
class Regex {
public:
    // The compiled expression, or none when the text does not compile.
    static std::optional<Regex> compile(std::string_view pattern);

    // Whether the expression matches anywhere in the text (its own anchors decide where).
    bool search(std::string_view text) const;

    const std::string& pattern() const { return text_; }

private:
    struct Compiled;
    Regex(std::string text, std::shared_ptr<const Compiled> compiled);
    std::string text_;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace qv
