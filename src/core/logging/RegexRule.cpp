/*
 * Wraps an ICU pattern held through a `shared_ptr`, so copies of a rule share one compiled
 * pattern. `compileRules` builds tables from rows, and `applyRules` runs them in order, each on
 * the previous result. Failures leave things as they were: a rule that does not compile is missing
 * from its table, and a failed replacement keeps the text. `toUnicode` and `toUtf8` convert at the
 * boundary.
 */
#include "core/logging/RegexRule.h"

namespace qv {

std::optional<RegexRule> RegexRule::compile(std::string_view pattern, std::string_view replacement) {
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<const icu::RegexPattern> expression(icu::RegexPattern::compile(toUnicode(pattern), 0, status));
    // A failed compile yields no rule rather than a rule with a null pattern, so `applyTo` never
    // sees a null `expression_`.
    if (U_FAILURE(status) || !expression) return std::nullopt;
    RegexRule rule;
    rule.expression_ = std::move(expression);
    rule.replacement_ = toUnicode(replacement);
    return rule;
}

void RegexRule::applyTo(icu::UnicodeString& text) const {
    UErrorCode status = U_ZERO_ERROR;
    // A pattern may be shared between threads; each application gets a matcher of its own.
    std::unique_ptr<icu::RegexMatcher> matcher(expression_->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return;
    icu::UnicodeString replaced = matcher->replaceAll(replacement_, status);
    // If the replacement fails, the text keeps its previous content.
    if (U_SUCCESS(status)) text = std::move(replaced);
}

std::vector<RegexRule> compileRules(const std::vector<std::pair<std::string_view, std::string_view>>& rows) {
    std::vector<RegexRule> rules;
    for (const auto& [pattern, replacement] : rows) {
        if (auto rule = RegexRule::compile(pattern, replacement)) rules.push_back(std::move(*rule));
    }
    return rules;
}

void applyRules(icu::UnicodeString& text, const std::vector<RegexRule>& rules) {
    for (const RegexRule& rule : rules) rule.applyTo(text);
}

icu::UnicodeString toUnicode(std::string_view utf8) {
    // The size is narrowed to ICU's 32-bit length type.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace qv
