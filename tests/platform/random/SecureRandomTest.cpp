/*
 * Checks random strings drawn from a given alphabet and the bounded uniform integer.
 */
#include "platform/random/SecureRandom.h"

#include <gtest/gtest.h>

#include <set>

namespace qv {
namespace {

TEST(SecureRandomTest, StringsUseOnlyAndEventuallyEveryCharacterOfTheAlphabet) {
    const std::string alphabet = "abcdefghijkmnopqrstuvwxyz23456789";
    std::set<char> seen;
    // 500 strings of 8 make 4000 draws over 33 characters, so a character that is never seen
    // points to a bias rather than chance.
    for (int i = 0; i < 500; ++i) {
        const std::string text = SecureRandom::string(alphabet, 8);
        ASSERT_EQ(text.size(), 8u);
        for (char c : text) {
            ASSERT_NE(alphabet.find(c), std::string::npos) << text;
            seen.insert(c);
        }
    }
    EXPECT_EQ(seen.size(), alphabet.size());
}

TEST(SecureRandomTest, UniformStaysBelowItsBound) {
    // 1 and the 32-bit maximum are the edges; with a bound of 1 every result must be 0.
    for (std::uint32_t bound : {1u, 2u, 33u, 4294967295u}) {
        for (int i = 0; i < 200; ++i) ASSERT_LT(SecureRandom::uniform(bound), bound);
    }
    // A bound of 0 leaves no valid result, so the call throws.
    EXPECT_THROW(SecureRandom::uniform(0), std::invalid_argument);
}

}  // namespace
}  // namespace qv
