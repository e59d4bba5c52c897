/*
 * Checks how the XDG data base directories come from the environment. The data home falls back to
 * .local/share under the given home unless XDG_DATA_HOME is absolute. The data directories keep
 * only absolute colon-separated entries, in order, and fall back to /usr/local/share then
 * /usr/share when the variable is unset or empty.
 */
#include "platform/paths/XdgDataDirs.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Strings = std::vector<std::string>;

TEST(XdgDataDirsTest, DataHomeIsTheVariableOnlyWhenItIsAnAbsolutePath) {
    const struct {
        const char* value;
        std::string expected;
    } cases[] = {
        {nullptr, "/home/ann/.local/share"},
        {"", "/home/ann/.local/share"},
        {"relative/share", "/home/ann/.local/share"},
        {"/data/ann", "/data/ann"},
    };
    for (const auto& c : cases) {
        const test::ScopedEnv env("XDG_DATA_HOME", c.value);
        EXPECT_EQ(XdgDataDirs::dataHome("/home/ann"), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST(XdgDataDirsTest, DataDirsKeepTheAbsoluteEntriesInOrderWithTheStandardPairAsDefault) {
    const struct {
        const char* value;
        Strings expected;
    } cases[] = {
        {nullptr, {"/usr/local/share", "/usr/share"}},
        {"", {"/usr/local/share", "/usr/share"}},
        {"/opt/share::relative:/usr/share", {"/opt/share", "/usr/share"}},
        {"relative", {}},
    };
    // Empty entries between doubled colons are dropped like relative ones, and a value with only
    // relative entries yields an empty list rather than the default.
    for (const auto& c : cases) {
        const test::ScopedEnv env("XDG_DATA_DIRS", c.value);
        EXPECT_EQ(XdgDataDirs::dataDirs(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
}  // namespace qv
