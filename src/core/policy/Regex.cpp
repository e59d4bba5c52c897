/*
 * Wraps an ICU pattern compiled once from UTF-8 text and held through a shared pointer to const,
 * so copies of a Regex share one compiled pattern. Each search builds its own matcher over a UTF-8
 * UText of the caller's bytes and caps it with the step limit.
 */
#include "core/policy/Regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

namespace qv {

namespace {

// Steps of the match engine (in units of about ten thousand) a single search may take before it gives up.
constexpr int32_t kMatchStepLimit = 200;

}  // namespace

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string text, std::shared_ptr<const Compiled> compiled)
    : text_(std::move(text)), compiled_(std::move(compiled)) {}

std::optional<Regex> Regex::compile(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, where, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    auto holder = std::make_shared<Compiled>();
    holder->pattern = std::move(compiled);
    return Regex(std::string(pattern), std::move(holder));
}

bool Regex::search(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    // A fresh matcher per call keeps match state out of the shared pattern. Any failure here, or
    // while opening the input below, reads as no match.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(status));
    if (U_FAILURE(status) || !matcher) return false;
    UText* input = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        utext_close(input);
        return false;
    }
    matcher->reset(input);
    matcher->setTimeLimit(kMatchStepLimit, status);
    // When the step limit is reached, find fails with an error status, so a timed-out search
    // yields false, the same as no match.
    const bool found = U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
    // The matcher is released before the input it reads from is closed.
    matcher.reset();
    utext_close(input);
    return found;
}

}  // namespace qv
