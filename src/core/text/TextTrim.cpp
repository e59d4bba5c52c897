/*
 * Trims UTF-8 text by code point with one shared scanner and three predicates, and cuts text into
 * lines. Trimming walks inward from both ends with ICU's UTF-8 macros and stops at the first code
 * point to keep or at the first ill-formed sequence. Line splitting skips eight plain ASCII bytes
 * at a time and decodes only bytes above ASCII. It returns views into the caller's text, which
 * must outlive them; splitLines copies those views into strings.
 */
#include "core/text/TextTrim.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace qv::text {

namespace {

bool isSpaceOrTab(char32_t c) { return c == U' ' || c == U'\t'; }

bool isWhitespaceOrNewline(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

// Strips leading and trailing code points for which `strip` holds.
template <typename Predicate>
std::string trim(std::string_view text, Predicate strip) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // Example with trimSpacesAndTabs on "  ab\t": begin stops at 2 on 'a' and end stops at 4 after
    // stepping back over the tab, giving "ab". The backward walk never passes begin, so an empty
    // or all-stripped text gives an empty string.
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !strip(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !strip(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

// Whether eight bytes hold neither a line break nor a byte of a multi-byte character: all ASCII outside
// LF..CR. Each lane is raised to at least 0x80 before subtracting, so no borrow crosses lanes.
bool isPlainAsciiWord(const uint8_t* bytes) {
    // Worked lanes: 'A' (0x41) is raised to 0xC1, and both 0xC1 - 0x0A and 0xC1 - 0x0E keep the
    // high bit, so the lane passes. '\n' is raised to 0x8A; 0x8A - 0x0A keeps the high bit but
    // 0x8A - 0x0E loses it, so the word fails. A byte at or above 0x80 fails through `word`
    // itself.
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t highBits = ones * 0x80;
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    const uint64_t raised = word | highBits;
    const uint64_t atLeastLf = raised - ones * '\n';
    const uint64_t aboveCr = raised - ones * ('\r' + 1);
    return ((word | (atLeastLf & ~aboveCr)) & highBits) == 0;
}

}  // namespace

bool isLineBreak(char32_t c) {
    return (c >= U'\n' && c <= U'\r') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

bool isBlank(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

std::string trimSpacesAndTabs(std::string_view text) { return trim(text, isSpaceOrTab); }

std::string trimBlanks(std::string_view text) { return trim(text, isBlank); }

std::string trimWhitespaceAndNewlines(std::string_view text) { return trim(text, isWhitespaceOrNewline); }

std::vector<std::string_view> splitLineViews(std::string_view text) {
    std::vector<std::string_view> lines;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t lineStart = 0;
    int32_t position = 0;
    while (position < length) {
        // A word that passes holds no line break, so no line can end inside it.
        if (length - position >= 8 && isPlainAsciiWord(bytes + position)) {
            position += 8;
            continue;
        }
        const int32_t charStart = position;
        UChar32 c = bytes[position];
        if (c < 0x80) {
            // ASCII, nearly every byte of a log: no decoding, and its only breaks are LF, VT, FF and CR.
            ++position;
            if (c < '\n' || c > '\r') continue;
        } else {
            // An ill-formed sequence decodes to a negative value and stays inside the current
            // line.
            U8_NEXT(bytes, position, length, c);
            if (c < 0 || !isLineBreak(static_cast<char32_t>(c))) continue;
        }
        lines.push_back(text.substr(static_cast<size_t>(lineStart), static_cast<size_t>(charStart - lineStart)));
        // CR then LF is one break, so the LF is consumed here. Example: "a\r\nb\n" gives "a", "b"
        // and a final "".
        if (c == '\r' && position < length && bytes[position] == '\n') ++position;
        lineStart = position;
    }
    lines.push_back(text.substr(static_cast<size_t>(lineStart)));
    return lines;
}

std::vector<std::string> splitLines(std::string_view text) {
    const std::vector<std::string_view> views = splitLineViews(text);
    return {views.begin(), views.end()};
}

}  // namespace qv::text
