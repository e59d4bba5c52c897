#include "platform/sandbox/PathRegex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv::sandbox {
namespace {

TEST(PathRegexTest, ReachBelowAFolderIsCertainOnlyWhenNoLongerPathCanChangeIt) {
    struct Case {
        const char* expression;
        const char* prefix;
        Reach reach;
    };
    const Case cases[] = {
        // A pattern rule matches the named path and everything below it.
        {"^/h/p/([^/]+/)*build(/|$)", "/h/p/src/build/", Reach::all},
        {"^/h/p/([^/]+/)*build(/|$)", "/h/p/src/", Reach::some},
        {"^/h/p/([^/]+/)*build(/|$)", "/h/q/", Reach::none},
        // Restores cover what lies below a dot folder, not the folder itself.
        {"^/h/p/([^/]+/)*\\.[^/]+/", "/h/p/a/.git/", Reach::all},
        {"^/h/p/([^/]+/)*\\.[^/]+/", "/h/p/a/", Reach::some},
        // Rule files anywhere below home: never all of a folder.
        {"^/h/(.*/)?\\.qvignore$", "/h/p/", Reach::some},
        {"^/h/(.*/)?\\.qvignore$", "/usr/", Reach::none},
        // A folder and its direct entries: the grandchildren are out of reach.
        {"^/h/Library/Logs/qv(/[^/]+)?$", "/h/Library/Logs/qv/", Reach::some},
        {"^/h/Library/Logs/qv(/[^/]+)?$", "/h/Library/Logs/qv/x/", Reach::none},
        // Assertions may look past the prefix, so nothing is taken as certain for them.
        {"^/h/p/(?!keep)", "/h/p/", Reach::some},
    };
    for (const Case& c : cases) {
        PathRegex regex(c.expression);
        EXPECT_EQ(regex.reachBelow(c.prefix), c.reach) << c.expression << " below " << c.prefix;
    }
}

TEST(PathRegexTest, MatchesBytesThatAreNotUtf8) {
    PathRegex regex("^/h/p/[^./][^/]*\\.env(/|$)");
    EXPECT_TRUE(regex.matches("/h/p/\xff\xfe.env"));
    EXPECT_FALSE(regex.matches("/h/p/.env"));
    EXPECT_THROW(PathRegex("^/h/(unclosed"), std::invalid_argument);
}

}  // namespace
}  // namespace qv::sandbox
