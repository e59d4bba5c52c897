#include "core/observe/Pattern.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(PatternTest, SearchGivesTheFirstMatchAndItsGroups) {
    auto pattern = Pattern::compile(R"((\w+)=(\d+)?;)");
    ASSERT_TRUE(pattern);
    auto match = pattern->search("x a=; b=12; c=3;");
    ASSERT_TRUE(match);
    EXPECT_EQ((*match)[0], "a=;");
    EXPECT_EQ((*match)[1], "a");
    EXPECT_EQ((*match)[2], "");
    EXPECT_FALSE(pattern->search("nothing here"));
    // Text that is not UTF-8 never matches.
    EXPECT_FALSE(pattern->search("a=1;\xff"));
    // Unicode classes: \d takes digits of other scripts too.
    EXPECT_TRUE(Pattern::compile(R"(^\d+$)")->search("\u0661\u0662"));
    EXPECT_FALSE(Pattern::compile("(unclosed"));
}

TEST(PatternTest, ReplaceAllWorksLeftToRightWithoutOverlap) {
    EXPECT_EQ(Pattern::compile("[0-9]{2,}")->replaceAll("a1b22c333-4444", "*"), "a1b*c*-*");
    EXPECT_EQ(Pattern::compile("aa")->replaceAll("aaaaa", "-"), "--a");
    // A pattern that matches nothing still moves on, one character at a time.
    EXPECT_EQ(Pattern::compile("x*")->replaceAll("aé", "*"), "*a*é*");
    EXPECT_EQ(Pattern::compile("[0-9]+")->replaceAll("abc", "*"), "abc");
}

}  // namespace
}  // namespace qv
