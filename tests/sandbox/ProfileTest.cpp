/*
 * Tests Profile::parse on text from sandboxProfile and on hand-written text: which rules,
 * operations and filters it produces, that quoted paths and regular expressions come back exactly
 * as written, and the line-numbered messages of the ProfileError it throws for constructs it does
 * not accept.
 */
#include "platform/sandbox/Profile.h"

#include "core/policy/PolicyProfile.h"
#include "sandbox/ProfileFixture.h"

#include <gtest/gtest.h>

namespace qv::sandbox {
namespace {

TEST(ProfileTest, ReadsEveryConstructOfTheWrittenProfile) {
    test::ProfileSpec spec;
    spec.home = "/home/ann";
    spec.network = "local";
    spec.projects = {"/home/ann/code"};
    spec.denyPatternRegexes = {"^/home/ann/code/([^/]+/)*\\.env(/|$)"};
    spec.shellInitFiles = {"/home/ann/.zshrc"};
    Profile profile = Profile::parse(test::sandboxProfile(spec));

    const Rule* personal = nullptr;
    const Rule* loopback = nullptr;
    const Rule* sched = nullptr;
    for (const Rule& rule : profile.rules) {
        // Rules are recognised by their first filter; a later match replaces an earlier one.
        if (!rule.filters.empty() && rule.filters[0].text == "/home/ann" && !rule.allow) personal = &rule;
        if (!rule.filters.empty() && rule.filters[0].kind == Filter::Kind::remoteIp) loopback = &rule;
        if (!rule.filters.empty() && rule.filters[0].kind == Filter::Kind::targetSelf) sched = &rule;
    }
    ASSERT_NE(personal, nullptr);
    EXPECT_EQ(personal->operations, kFileAll);
    EXPECT_EQ(personal->filters[0].kind, Filter::Kind::subpath);
    ASSERT_NE(loopback, nullptr);
    EXPECT_TRUE(loopback->allow);
    EXPECT_EQ(loopback->operations, kNetworkOutbound);
    // "localhost:*" becomes a loopback-only filter, with port -1 for the * port.
    EXPECT_TRUE(loopback->filters[0].ip.loopbackOnly);
    EXPECT_EQ(loopback->filters[0].ip.port, -1);
    ASSERT_NE(sched, nullptr);
    // The rule parses, but its operation set is empty.
    EXPECT_EQ(sched->operations, 0u);  // system-sched means nothing here

    // back() is sandboxProfile's write-floor block; writeFloor is empty here, so only the
    // .qvignore regex remains.
    const Rule& floor = profile.rules.back();
    EXPECT_EQ(floor.operations, kFileWrite);
    ASSERT_EQ(floor.filters.size(), 1u);
    EXPECT_EQ(floor.filters[0].kind, Filter::Kind::regex);
    EXPECT_EQ(floor.filters[0].text, "^/home/ann/(.*/)?\\.qvignore$");
}

TEST(ProfileTest, PathsComeBackAsTheWriterQuotedThem) {
    const std::string odd = std::string("/home/a \"q\" \\b\nline\ttab\rcr/\xff\xfe");
    // The path is quoted by the same function the writer uses, so the test checks the round trip
    // back to the raw bytes.
    std::string text = "(version 1)\n(deny default)\n(allow file*\n  (subpath \"" + qv::quoteProfilePath(odd) +
                       "\")\n  (literal \"/x\")\n)\n";
    Profile profile = Profile::parse(text);
    // Two rules: (deny default) is one, the allow file* block the other; (version 1) adds none.
    ASSERT_EQ(profile.rules.size(), 2u);
    ASSERT_EQ(profile.rules[1].filters.size(), 2u);
    EXPECT_EQ(profile.rules[1].filters[0].text, odd);
    EXPECT_EQ(profile.rules[1].filters[1].kind, Filter::Kind::literal);
}

TEST(ProfileTest, RegularExpressionsAreKeptAsWrittenIncludingEscapedQuotes) {
    // The escaped quote and backslash stay as written, and a line break inside #"..." is kept in
    // the expression.
    Profile profile = Profile::parse("(deny file*\n  (regex #\"^/h/a\\\"b\\\\c(/|$)\")\n  (regex #\"^/x\ny$\")\n)");
    ASSERT_EQ(profile.rules.size(), 1u);
    EXPECT_EQ(profile.rules[0].filters[0].text, "^/h/a\\\"b\\\\c(/|$)");
    EXPECT_EQ(profile.rules[0].filters[1].text, "^/x\ny$");
}

TEST(ProfileTest, RefusesWhatItCannotEnforceNamingTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"(version 1)\n(allow file*\n  (subpath \"/a)\n", "line 3: unterminated string"},
        {"(allow file* (subpath \"/a\\q\"))", "line 1: unknown escape \\q in a string"},
        {"(allow file* (regex #\"^/a", "line 1: unterminated regular expression"},
        {"\n\n(deny file-read-data (subpath \"/a\"))", "line 3: unsupported operation \"file-read-data\""},
        {"(allow network-outbound (remote tcp \"*:*\"))", "line 1: expected ip after remote"},
        {"(allow file* (subpath \"relative\"))", "line 1: path \"relative\" is not absolute"},
        {"(allow default)", "line 1: (allow default) is not supported"},
        {"(allow file* (vnode-type REGULAR-FILE))", "line 1: unsupported filter \"vnode-type\""},
        {"(version 2)", "line 1: only (version 1) is supported"},
        {"(import \"system.sb\")", "line 1: unsupported form \"import\""},
        {"(allow network-outbound (remote ip \"example.org:*\"))", "line 1: unsupported host \"example.org\""},
        {"(allow file* (subpath \"/a\")", "line 1: expected \")\" to end the rule"},
        {"(allow)", "line 1: a rule needs an operation"},
    };
    // A case that parses fails the test, and an exception other than ProfileError escapes and
    // fails it too.
    for (const Case& c : cases) {
        try {
            Profile::parse(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ProfileError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
        }
    }
}

}  // namespace
}  // namespace qv::sandbox
