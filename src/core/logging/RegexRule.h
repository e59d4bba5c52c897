#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// A compiled regular expression and the template that replaces each of its matches ("$1" is group 1).
// Matching works on UTF-16 text, like the rest of the redaction.
class RegexRule {
public:
    // Nothing when the pattern does not compile.
    static std::optional<RegexRule> compile(std::string_view pattern, std::string_view replacement);

    // Replaces every match in the whole text.
    void applyTo(icu::UnicodeString& text) const;

private:
    std::shared_ptr<const icu::RegexPattern> expression_;
    icu::UnicodeString replacement_;
};

// The rules compiled from (pattern, replacement) rows in order; a row that does not compile is left out.
std::vector<RegexRule> compileRules(const std::vector<std::pair<std::string_view, std::string_view>>& rows);
// Each rule in table order, each on the result of the previous one.
void applyRules(icu::UnicodeString& text, const std::vector<RegexRule>& rules);

icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& text);

// A credential after one of its keywords ("password: hunter2", "Bearer abc"): the keyword stays, the
// separators and the value become "=<redacted>".
inline constexpr std::string_view credentialPattern =
    R"((?i)(bearer|token|api[_-]?key|password|secret|credential)[\s:="']+\S+)";
inline constexpr std::string_view credentialReplacement = "$1=<redacted>";

}  // namespace qv
