#include "core/cli/TerminalEscapes.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TerminalEscapesTest, RemovesControlSequencesAndCarriageReturns) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text\nwith lines", "plain text\nwith lines"},
        {"\x1b[31mred\x1b[0m", "red"},
        {"a\x1b[2;5 Kb\x1b[12;40Hc", "abc"},
        {"one\r\ntwo\rthree", "one\ntwothree"},
        {"x\x1b]0;title\ay", "xy"},
        {"x\x1b]2;title\x1b\\y", "xy"},
        {"x\x1b]0;ti\x1bxtle\ay", "xy"},  // an ESC inside a command that is not ESC "\" belongs to it
        {"keep\x1b[12;40", "keep"},
        {"keep\x1b]0;no end", "keep"},
        {"end\x1b", "end"},
        {"end\x1b[", "end"},
        {"end\x1b]", "end"},
        {"a\x1b(b\x1b=c", "abc"},
        {"a\x1b\xc3\xa9z", "az"},  // ESC and a two-byte character are one pair
        {"caf\xc3\xa9\r", "caf\xc3\xa9"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(stripTerminalEscapes(input), expected) << input;
}

}  // namespace
}  // namespace qv
