/*
 * Tests three trimming functions that differ only in which characters they strip from the two
 * ends: trimSpacesAndTabs takes space and tab, trimBlanks also takes Unicode horizontal spaces
 * such as no-break and ideographic space, and trimWhitespaceAndNewlines also takes every line
 * break. isBlank and isLineBreak classify single code points into two disjoint sets. splitLines
 * and splitLineViews cut text at each line break, count CR LF as one break and keep empty pieces.
 * Bytes that are not valid UTF-8 are never removed and never count as white space or breaks.
 */
#include "core/text/TextTrim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::text {
namespace {

// One input and the expected result of each of the three trims, in the order they are checked.
struct TrimCase {
    std::string input;
    std::string spacesAndTabs;
    std::string blanks;
    std::string whitespaceAndNewlines;
};

TEST(TextTrimTest, EachSetStripsExactlyItsOwnCharactersAtBothEnds) {
    // UTF-8 text of single code points, each two or three bytes long.
    const std::string nbsp = "\u00A0", ideographic = "\u3000", nel = "\u0085", ls = "\u2028", ps = "\u2029";
    // The no-break space row shows trimSpacesAndTabs leaves multi-byte blanks alone, and the "\n x
    // \n" row shows only the widest set strips line breaks.
    const std::vector<TrimCase> cases = {
        {"", "", "", ""},
        {" \t a b \t ", "a b", "a b", "a b"},
        {" \t \t", "", "", ""},
        {nbsp + " x" + ideographic, nbsp + " x" + ideographic, "x", "x"},
        {"\n x \n", "\n x \n", "\n x \n", "x"},
        {"\r\v\f x", "\r\v\f x", "\r\v\f x", "x"},
        {nel + ls + "x" + ps, nel + ls + "x" + ps, nel + ls + "x" + ps, "x"},
        {" \tx\n", "x\n", "x\n", "x"},
        // Zero-width space is not white space in any set.
        {"\u200Bx", "\u200Bx", "\u200Bx", "\u200Bx"},
        // Inner characters are never touched.
        {"a \u00A0\n b", "a \u00A0\n b", "a \u00A0\n b", "a \u00A0\n b"},
    };
    // Every input goes through all three functions, so each row checks all three sets at once.
    for (const auto& c : cases) {
        EXPECT_EQ(trimSpacesAndTabs(c.input), c.spacesAndTabs) << c.input;
        EXPECT_EQ(trimBlanks(c.input), c.blanks) << c.input;
        EXPECT_EQ(trimWhitespaceAndNewlines(c.input), c.whitespaceAndNewlines) << c.input;
    }
}

TEST(TextTrimTest, InvalidUtf8StopsTrimmingWithoutLosingBytes) {
    // Trimming stops at the first byte that does not decode, so the spaces between an invalid byte
    // and the text stay.
    EXPECT_EQ(trimBlanks(" \xff a \xfe "), "\xff a \xfe");
    // A lone lead byte, and a truncated three-byte sequence that begins like a line separator, are
    // kept rather than read as breaks.
    EXPECT_EQ(trimWhitespaceAndNewlines("\n\xc3"), "\xc3");
    EXPECT_EQ(trimWhitespaceAndNewlines("\xe2\x80 "), "\xe2\x80");
}

TEST(TextTrimTest, CharacterClassesMatchTheLineBreakAndBlankSets) {
    // Every line break is checked to be no blank, so the two sets stay disjoint.
    for (char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'}) {
        EXPECT_TRUE(isLineBreak(c)) << static_cast<uint32_t>(c);
        EXPECT_FALSE(isBlank(c)) << static_cast<uint32_t>(c);
    }
    for (char32_t c : {U' ', U'\t', U'\u00A0', U'\u2003', U'\u202F', U'\u3000'}) {
        EXPECT_TRUE(isBlank(c)) << static_cast<uint32_t>(c);
        EXPECT_FALSE(isLineBreak(c)) << static_cast<uint32_t>(c);
    }
    EXPECT_FALSE(isBlank(U'x'));
    // Tab is a blank, not a line break, even though it is a control character.
    EXPECT_FALSE(isLineBreak(U'\t'));
}

TEST(TextTrimTest, SplitLinesBreaksAtEveryLineBreakAndKeepsEmptyPieces) {
    using Lines = std::vector<std::string>;
    // n breaks give n+1 pieces: empty text gives one empty piece and a trailing break gives a
    // trailing empty piece.
    EXPECT_EQ(splitLines(""), Lines{""});
    EXPECT_EQ(splitLines("a"), Lines{"a"});
    EXPECT_EQ(splitLines("a\n"), (Lines{"a", ""}));
    EXPECT_EQ(splitLines("a\r\nb"), (Lines{"a", "b"}));
    // LF followed by CR is two breaks, unlike CR followed by LF, which is one.
    EXPECT_EQ(splitLines("a\n\rb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(splitLines("a\vb\fc\rd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(splitLines("a\u0085b\u2028c\u2029d"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(splitLines("\n\n"), (Lines{"", "", ""}));
    EXPECT_EQ(splitLines("a \t\u00A0b"), (Lines{"a \t\u00A0b"}));
}

TEST(TextTrimTest, SplitLinesFindsEveryBreakAtEveryPlaceInALongLine) {
    using Lines = std::vector<std::string>;
    // Moving the break through 0 to 19 leading bytes puts it at every offset in a short run; the
    // second piece holds DEL and a two-byte letter, which must not split.
    const std::string breaks[] = {"\n", "\v", "\f", "\r", "\r\n", "\u0085", "\u2028", "\u2029"};
    for (const std::string& lineBreak : breaks) {
        for (size_t before = 0; before < 20; ++before) {
            const std::string first(before, 'a');
            const std::string second = "0123456789 \t~\x7F\u00E9";
            EXPECT_EQ(splitLines(first + lineBreak + second), (Lines{first, second})) << before;
        }
    }
}

TEST(TextTrimTest, SplitLineViewsPointIntoTheTextAndSkipInvalidBytes) {
    // A lone lead byte is no break and does not swallow the LF after it.
    const std::string text = "a\xC3\nb\u2028\xFF\r\n";
    const std::vector<std::string_view> lines = splitLineViews(text);
    ASSERT_EQ(lines, (std::vector<std::string_view>{"a\xC3", "b", "\xFF", ""}));
    // "b" starts at offset 3, after a, C3 and LF, showing the views point into text, which must
    // outlive them.
    EXPECT_EQ(lines[1].data(), text.data() + 3);
    // The empty last piece points at the end of the text, not at some other buffer.
    EXPECT_EQ(lines.back().data(), text.data() + text.size());
}

}  // namespace
}  // namespace qv::text
