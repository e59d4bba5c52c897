/*
 * Cleans text in stages on ICU UTF-16 strings. First the regex tables for mail addresses and
 * tokens, then `paths`, then names in quotes, then credentials. `paths` finds home, "~" and volume
 * paths with a pattern built from `PlatformPaths` and replaces them through `homeReplacement` or
 * "<volume>". For hidden paths, `hiddenEnd` widens the removed span over quoted or blank-separated
 * pieces. Tables and pattern are compiled once, on first use, as function-local statics and are
 * only read afterwards.
 */
#include "core/logging/Redact.h"

#include "core/logging/RegexRule.h"
#include "platform/paths/PlatformPaths.h"

#include <cxxabi.h>
#include <unicode/uchar.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

namespace qv::Redact {

namespace {

// Characters that end a path in running text.
constexpr std::u16string_view stopCharacters = u"\"'`,;:)]";

// Paths below home that name the program's own files and stay readable.
constexpr std::array<std::string_view, 10> visiblePrefixes{
    ".qv", ".qvignore", ".qvconfig.toml", "Library/Logs/qv", ".local/bin", ".local/bin/qv", ".local/bin/qvd",
    "bin", "bin/qv",    "bin/qvd",
};

// Rows that fail to compile are dropped by `compileRules`, so the table can be shorter than its
// rows.
const std::vector<RegexRule>& rules() {
    static const std::vector<RegexRule> table = compileRules({
        {R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})", "<mail>"},
        {R"(eyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)?)", "<token>"},
    });
    return table;
}

const std::vector<RegexRule>& credentialRules() {
    static const std::vector<RegexRule> table = compileRules({{credentialPattern, credentialReplacement}});
    return table;
}

const std::vector<RegexRule>& nameRules() {
    static const std::vector<RegexRule> table = compileRules({
        {"[\u201C\u201E][^\u201C\u201D\u201E]*[\u201D\u201C]", "<name>"},
        {"\u2018[^\u2018\u2019]*\u2019", "<name>"},
    });
    return table;
}

// \Q…\E makes the platform prefix literal, so characters such as "." in it are not read as regex
// syntax.
std::string quoted(const std::string& literal) { return "\\Q" + literal + "\\E"; }

// A home folder ("/Users/" or "/home/" and a name), "~", or a volume, each with an optional tail (group 1).
const icu::RegexPattern* pathExpression() {
    // With one home prefix H and one volume prefix V, the pattern is
    // (?:\QH\E<name>|~|\QV\E<name>)(/<tail>)?. <name> excludes "/", <tail> allows it, and both
    // stop at whitespace and the stop characters.
    static const std::unique_ptr<icu::RegexPattern> expression = []() -> std::unique_ptr<icu::RegexPattern> {
        const std::string name = R"([^/\s"'`,;:\)\]]+)";
        const std::string tail = R"([^\s"'`,;:\)\]]*)";
        const PlatformPaths& table = PlatformPaths::current();
        std::string alternatives;
        for (const std::string& prefix : table.homePathPrefixes) alternatives += quoted(prefix) + name + "|";
        alternatives += "~";
        for (const std::string& prefix : table.volumePathPrefixes) alternatives += "|" + quoted(prefix) + name;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(toUnicode("(?:" + alternatives + ")(/" + tail + ")?"), 0, status));
        // On a compile failure the null result is kept and never retried; `paths` then returns
        // every text unchanged.
        if (U_FAILURE(status)) return nullptr;
        return compiled;
    }();
    return expression.get();
}

// A match is a volume path only when it starts with a volume prefix; "~" and home matches fall
// through to `homeReplacement`.
bool isVolumePath(const icu::UnicodeString& matched) {
    for (const std::string& prefix : PlatformPaths::current().volumePathPrefixes) {
        if (matched.startsWith(toUnicode(prefix))) return true;
    }
    return false;
}

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

bool endsWord(char16_t c) { return u_isUWhiteSpace(c) || stopCharacters.find(c) != std::u16string_view::npos; }

// How far a hidden path extends beyond its match: up to the closing quote of a quoted path on the same line,
// or across blank-separated words up to the last one that holds a "/" (a folder named "My Files").
int32_t hiddenEnd(const icu::UnicodeString& text, int32_t matchStart, int32_t matchEnd) {
    const int32_t length = text.length();
    // Quoted case: for `"/Users/ann/My Files/a"`, the result is the index of the closing quote,
    // which stays in the output. Without a closer before the line break, the word scan below
    // applies.
    if (matchStart > 0) {
        const char16_t before = text.charAt(matchStart - 1);
        if (before == u'"' || before == u'\'' || before == u'`' || before == u'(') {
            const char16_t closer = before == u'(' ? u')' : before;
            for (int32_t i = matchEnd; i < length && !isLineBreak(text.charAt(i)); ++i) {
                if (text.charAt(i) == closer) return i;
            }
        }
    }
    // Word scan, for example on "/Users/ann/My Files/x.txt rest". The match ends after "/My".
    // "Files/x.txt" holds a "/", so the cursor moves past it. "rest" holds none and ends the text,
    // so the span ends after "x.txt".
    int32_t cursor = matchEnd;
    int32_t position = matchEnd;
    while (position < length && text.charAt(position) == u' ') {
        const int32_t wordStart = position + 1;
        int32_t wordEnd = wordStart;
        while (wordEnd < length && !endsWord(text.charAt(wordEnd))) ++wordEnd;
        // Two blanks in a row, or a blank before a stop character, end the span.
        if (wordEnd == wordStart) return cursor;
        const char16_t first = text.charAt(wordStart);
        // A word that starts with "/" or "~" is a path of its own and is left for its own match.
        if (first == u'/' || first == u'~') return cursor;
        if (text.indexOf(u'/', wordStart, wordEnd - wordStart) >= 0) cursor = wordEnd;
        if (wordEnd == length) return cursor;
        position = wordEnd;
    }
    return cursor;
}

std::string typeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    // When demangling fails, the raw name from `type_info` is used instead.
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string describe(std::string_view domain, long long code, std::string_view description) {
    return std::string(domain) + " " + std::to_string(code) + ": " + clean(description);
}

}  // namespace

std::string homeReplacement(std::string_view tail) {
    // Examples: "/.local/bin/qv" fits both ".local/bin" and ".local/bin/qv", and the longer one
    // gives "~/.local/bin/qv". "/.qvignore" does not fit ".qv", because the next character is not
    // "/", so it gives "~/.qvignore". "/Documents/a" gives "~/<hidden>".
    std::string_view relative = tail;
    if (relative.starts_with('/')) relative.remove_prefix(1);
    if (relative.empty()) return "~";
    std::optional<std::string_view> best;
    for (std::string_view prefix : visiblePrefixes) {
        const bool fits = relative == prefix || (relative.starts_with(prefix) && relative.size() > prefix.size() &&
                                                 relative[prefix.size()] == '/');
        if (fits && (!best || prefix.size() > best->size())) best = prefix;
    }
    if (!best) return "~/<hidden>";
    return relative == *best ? "~/" + std::string(*best) : "~/" + std::string(*best) + "/<hidden>";
}

std::string paths(std::string_view text) {
    const icu::RegexPattern* expression = pathExpression();
    // Without a compiled pattern the text is returned unchanged.
    if (expression == nullptr) return std::string(text);
    const icu::UnicodeString input = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(expression->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::string(text);

    icu::UnicodeString output;
    int32_t cursor = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        // A match that starts before the cursor lies inside a span already hidden by `hiddenEnd`,
        // so it is dropped; for example, a "~" inside a quoted hidden path.
        if (U_FAILURE(status) || start < cursor) continue;
        output.append(input, cursor, start - cursor);
        cursor = end;
        const icu::UnicodeString matched = input.tempSubStringBetween(start, end);
        std::string replacement;
        if (isVolumePath(matched)) {
            replacement = "<volume>";
        } else {
            const int32_t tailStart = matcher->start(1, status);
            // When group 1 did not take part in the match, the tail is empty and the replacement
            // is "~".
            const std::string tail = tailStart >= 0 ? toUtf8(input.tempSubStringBetween(tailStart, end)) : "";
            replacement = homeReplacement(tail);
        }
        output.append(toUnicode(replacement));
        // The span is widened only for replacements containing "<" (hidden or volume); a bare "~"
        // or a fully visible "~/.qv" keeps the text that follows.
        if (replacement.find('<') != std::string::npos) cursor = std::max(end, hiddenEnd(input, start, end));
    }
    // The rest after the last match is copied unchanged.
    output.append(input, cursor, input.length() - cursor);
    return toUtf8(output);
}

std::string clean(std::string_view text) {
    icu::UnicodeString cleaned = toUnicode(text);
    applyRules(cleaned, rules());
    // `paths` works on UTF-8 text, hence the conversion there and back between the UTF-16 stages.
    cleaned = toUnicode(paths(toUtf8(cleaned)));
    applyRules(cleaned, nameRules());
    // Last, so that names and paths that hold a keyword are hidden whole by the rules above.
    applyRules(cleaned, credentialRules());
    return toUtf8(cleaned);
}

std::string describeError(const std::error_code& error) {
    return describe(error.category().name(), error.value(), error.message());
}

std::string describeError(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // For system errors, `what()` is the description, and the code and category come from the
        // error itself.
        return describe(system->code().category().name(), system->code().value(), system->what());
    }
    // Other exceptions give, for example, "std::runtime_error 0: " followed by their cleaned
    // `what()`.
    return describe(typeName(typeid(error)), 0, error.what());
}

}  // namespace qv::Redact
