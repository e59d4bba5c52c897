#include "core/observe/EntryLine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

// Each part as its place in the line and its text, so that equal text at another place also counts as a difference.
std::string describe(std::string_view line, const std::optional<EntryLine::Parts>& parts) {
    if (!parts) return "no entry";
    std::string text;
    for (std::string_view part : {parts->time, parts->operation, parts->target, parts->process}) {
        text += std::to_string(part.data() - line.data()) + "+" + std::to_string(part.size()) + " '" +
                std::string(part) + "' ";
    }
    return text;
}

// The scanner must decide the line and agree with the expression; the public reading must agree on any line.
void expectScannerAgrees(std::string_view line) {
    SCOPED_TRACE(testing::Message() << "line: '" << line << "'");
    std::string expected = describe(line, EntryLine::matchExpression(line));
    EntryLine::Scan scanned = EntryLine::scan(line);
    ASSERT_TRUE(scanned.decided);
    EXPECT_EQ(describe(line, scanned.parts), expected);
    EXPECT_EQ(describe(line, EntryLine::parse(line)), expected);
}

TEST(EntryLineTest, ScannerAgreesWithTheExpressionOnTrickyLines) {
    const std::vector<std::string> lines = {
        "10:00:00  file-read-data  ~/.aws/credentials  [Editor Helper]",
        "10:00:00  file-read-data  /a  [b]",
        "10:00:00  op  t  []",
        "10:00:00  op  t  [x",
        "10:00:00  op  t  [x] ",
        "10:00:00  op  t  [x]]",
        "10:00:00  op  t  [a]  [b]",
        "10:00:00  op  a  b  [c]",
        "10:00:00  op    [x]",
        "10:00:00  op     [x]",
        "10:00:00  op  [x]  [y]",
        "10:00:00  op  [[x]",
        "10:00:00  op   t  [x]",
        "10:00:00  op t  [x]",
        "10:00:00   op  t  [x]",
        "10:00:00  op  t   [x]",
        "10:00:00  op  t  [  [x]",
        "10:00:00  op  t  [ ]",
        "10:00:00  op  t  [[]",
        "10:00:00  op  t  []]",
        "10:00:00  op  t  [x]  [",
        "10:00:00  op  t  [x]  []",
        "10:00:00  op  t",
        "10:00:00  op  ",
        "10:00:00  op",
        "10:00:00  ",
        "10:00:00",
        "1:00:00  op  t  [x]",
        "10:0:000  op  t  [x]",
        "10-00-00  op  t  [x]",
        "99:99:99  op  t  [x]",
        " 10:00:00  op  t  [x]",
        "x10:00:00  op  t  [x]",
        "",
        "]",
        "  [x]",
        "=== 2025-01-01 09:00:00 Editor (code)",
        "--- 3 denied accesses",
    };
    for (const auto& line : lines) expectScannerAgrees(line);
}

TEST(EntryLineTest, ScannerAgreesWithTheExpressionOnRandomLines) {
    // Spaces and brackets twice as often as the rest: they decide where the parts end.
    const std::string alphabet = "  [[]]:0123456789abXY~/";
    std::mt19937 random(20251214);
    auto pick = [&](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
    auto randomText = [&](size_t length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += alphabet[pick(alphabet.size())];
        return text;
    };
    size_t entries = 0;
    for (int round = 0; round < 5000; ++round) {
        // An entry's outline with random parts, then a few random bytes changed, inserted or removed: many lines
        // are entries and many nearly are.
        std::string time = pick(4) == 0 ? randomText(8) : "12:34:56";
        std::string line =
            time + "  " + randomText(pick(4)) + "  " + randomText(pick(8)) + "  [" + randomText(pick(5)) + "]";
        for (size_t edits = pick(3); edits > 0; --edits) {
            size_t at = pick(line.size() + 1);
            switch (pick(3)) {
                case 0:
                    if (at < line.size()) line[at] = alphabet[pick(alphabet.size())];
                    break;
                case 1:
                    line.insert(at, 1, alphabet[pick(alphabet.size())]);
                    break;
                default:
                    if (at < line.size()) line.erase(at, 1);
                    break;
            }
        }
        expectScannerAgrees(line);
        if (EntryLine::matchExpression(line)) ++entries;
    }
    // The lines must reach both verdicts often for the comparison to mean anything.
    EXPECT_GT(entries, 500u);
    EXPECT_LT(entries, 4500u);
}

TEST(EntryLineTest, LinesBeyondPrintableAsciiAreLeftToTheExpression) {
    const std::vector<std::string> lines = {
        // Digits of another script are digits to the expression.
        "\u0661\u0660:00:00  op  t  [x]",
        // Spaces beyond ASCII are white space to the expression, so they end the operation.
        "10:00:00  op\u00a0x  t  [x]",
        "10:00:00  op\u2003  t  [x]",
        "10:00:00  op  t\u00a0  [x]",
        "10:00:00  op  caf\u00e9  [Editor \u2014 Helper]",
        "10:00:00  op\tx  t  [x]",
        "10:00:00  op  t  [x]\t",
        // Not UTF-8: never an entry.
        "10:00:00  op  t\xff  [x]",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(testing::Message() << "line: '" << line << "'");
        EXPECT_FALSE(EntryLine::scan(line).decided);
        EXPECT_EQ(describe(line, EntryLine::parse(line)), describe(line, EntryLine::matchExpression(line)));
    }
    // The expression's Unicode classes are what these lines exercise.
    EXPECT_TRUE(EntryLine::parse("\u0661\u0660:00:00  op  t  [x]"));
    EXPECT_FALSE(EntryLine::parse("10:00:00  op\u00a0x  t  [x]"));
    auto accented = EntryLine::parse("10:00:00  op  caf\u00e9  [Editor \u2014 Helper]");
    ASSERT_TRUE(accented);
    EXPECT_EQ(accented->target, "caf\u00e9");
}

}  // namespace
}  // namespace qv
