/*
 * Supplies the pieces of the file logger's lines: level codes and symbols, a thread mark, a
 * bracketed tag, the source file name, a UTC timestamp and a cleaned copy of the text. Cleaning
 * runs the compiled regex rules over the text as an ICU Unicode string. It then replaces the
 * user's folder name after each platform home prefix with "<user>" in the UTF-8 result.
 */
#include "core/logging/LogLineFormat.h"

#include "core/logging/RegexRule.h"
#include "platform/paths/PlatformPaths.h"

#include <ctime>
#include <vector>

namespace qv::LogLineFormat {

namespace {

struct LevelMarks {
    std::string_view code;
    std::string_view symbol;
};

// Only exact defined levels get their own marks; any other value, including 0 and 255, falls to
// the "?" mark.
LevelMarks marksOf(LogLevel level) {
    switch (level) {
        case 1:
            return {"E|*** ", "\U0001F6D1"};
        case 3:
            return {"W|**  ", "\U0001F536"};
        case 7:
            return {"U|**  ", "\U0001F536"};
        case 15:
            return {"U|*   ", "\U0001F575\U0001F3FB\u200D\u2640\uFE0F"};
        case 31:
            return {"I|*   ", "\U0001F537"};
        case 63:
            return {"T|    ", "\u23F1"};
        case 127:
            return {"D|    ", "\u25FE\uFE0F"};
        default:
            return {"?|    ", "\u25FD\uFE0F"};
    }
}

const std::vector<RegexRule>& lineRules() {
    // Compiled once, on first use, and reused for every line.
    static const std::vector<RegexRule> rules = compileRules({
        {R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})", "<email>"},
        {R"(eyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,})", "<token>"},
        {credentialPattern, credentialReplacement},
    });
    return rules;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that itself contains `from` is
    // not matched again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string_view plainCode(LogLevel level) { return marksOf(level).code; }

std::string debugMark(LogLevel level) {
    const LevelMarks marks = marksOf(level);
    return std::string(marks.symbol) + " " + std::string(marks.code);
}

std::string_view threadMark(bool mainThread) { return mainThread ? "\u25FD\uFE0F" : "\U0001F680"; }

std::string tag(std::optional<std::string_view> context, std::string_view file) {
    if (context) return "[" + std::string(*context) + "]";
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // "src/core/x.cpp" splits into src, core and x.cpp, so the tag is "[core]"; "a/b.cpp" has only
    // two parts and gives "[*]".
    for (std::size_t slash = file.find('/'); slash != std::string_view::npos; slash = file.find('/', start)) {
        parts.push_back(file.substr(start, slash - start));
        start = slash + 1;
    }
    parts.push_back(file.substr(start));
    if (parts.size() < 3) return "[*]";
    return "[" + std::string(parts[parts.size() - 2]) + "]";
}

std::string_view fileName(std::string_view file) {
    const auto slash = file.rfind('/');
    return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

std::string isoDate(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    // The result is 20 characters, such as "2025-03-01T17:04:05Z", well inside the buffer; a zero
    // length from strftime would give an empty text.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

std::string redactLine(std::string_view line, std::string_view home) {
    icu::UnicodeString text = toUnicode(line);
    applyRules(text, lineRules());
    std::string cleaned = toUtf8(text);

    std::string_view userName = home;
    while (userName.size() > 1 && userName.back() == '/') userName.remove_suffix(1);
    userName = fileName(userName);
    if (userName.empty()) return cleaned;
    for (const std::string& prefix : PlatformPaths::current().homePathPrefixes) {
        // The slash after the name keeps longer names with the same start intact: "/home/me/x"
        // becomes "/home/<user>/x" but "/home/mel/x" stays.
        replaceAll(cleaned, prefix + std::string(userName) + "/", prefix + "<user>/");
    }
    return cleaned;
}

}  // namespace qv::LogLineFormat
