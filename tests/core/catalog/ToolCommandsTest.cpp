/*
 * Checks that typed commands map to catalogued tools or to ad-hoc tool definitions, and that tool
 * commands resolve through the login shell's PATH. The fixture writes a bash profile and
 * executables into a temporary home. It makes LoginPath treat the process as not started from a
 * command line and resets caches on both ends, so no PATH answer from another test is reused.
 */
#include "core/catalog/AppCatalog.h"

#include "core/files/LoginPath.h"
#include "platform/apps/BundleFixture.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A temporary home whose login shell (bash, started for real) puts ~/bin first in PATH. The process is taken
// as a GUI, so the PATH it inherited plays no part.
class ToolCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        home.write(".bash_profile", "export PATH=\"$HOME/bin:/usr/bin:/bin\"\n");
        // Two names differ only in case, and one contains a space and a dot.
        for (const char* name : {"claude", "Claude", "My Tool.sh"})
            test::writeExecutable(home / (std::string("bin/") + name));
        LoginPath::Sources sources = LoginPath::systemSources();
        // Forces the login-shell PATH to be used instead of the inherited one.
        sources.isCommandLine = [] { return false; };
        LoginPath::useSources(sources);
        AppCatalog::resetCaches();
    }
    void TearDown() override {
        // Restores the system sources so later tests see the real PATH again.
        LoginPath::useSources(LoginPath::systemSources());
        AppCatalog::resetCaches();
    }

    test::TempHome home;
    test::ScopedEnv shell{"SHELL", "/bin/bash"};
};

TEST_F(ToolCommandsTest, TypedCommandsBecomeCataloguedOrAdHocTools) {
    const auto& claude = AppCatalog::tools().at("claude");
    for (const std::string& typed :
         std::vector<std::string>{"claude", " claude\t", "~/bin/claude", home / "bin/claude"}) {
        const auto found = AppCatalog::tool(typed, home.path());
        ASSERT_TRUE(found) << typed;
        EXPECT_EQ(found->first, "claude") << typed;
        EXPECT_EQ(found->second, claude) << typed;
        EXPECT_EQ(found->second.command, "claude");
    }

    AppDefinition capital;
    capital.displayName = "Claude";
    capital.command = "Claude";
    capital.toolchain = true;
    capital.keychain = true;
    // "Claude" is no catalogue mode, so an ad-hoc definition is built: its slug is "claude" and
    // its command is kept as typed.
    EXPECT_EQ(AppCatalog::tool("Claude", home.path()), std::pair(std::string("claude"), capital));

    const auto spaced = AppCatalog::tool("~/bin/My Tool.sh", home.path());
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->first, "my-tool-sh");
    EXPECT_EQ(spaced->second.displayName, "My Tool.sh");
    // A path typed by the user is stored expanded in full, and the file name becomes the display
    // name.
    EXPECT_EQ(spaced->second.command, home / "bin/My Tool.sh");

    for (const char* missing : {"", " \t ", "qv-catalog-test-no-such-command", "~/bin", "~/bin/absent"}) {
        // Empty or blank text, unknown names, a folder and a missing file all give nothing.
        EXPECT_FALSE(AppCatalog::tool(missing, home.path())) << missing;
    }
}

TEST_F(ToolCommandsTest, CommandsResolveThroughTheLoginPath) {
    AppDefinition definition = AppCatalog::tools().at("claude");
    EXPECT_EQ(AppCatalog::executable(definition, false, home.path()),
              (AppCatalog::Resolution{home / "bin/claude", false}));
    EXPECT_EQ(AppCatalog::cachedExecutable(definition, true, home.path()), home / "bin/claude");
    definition.command = "codex";
    // "codex" is absent from the login PATH, so even a search gives a firm nothing.
    EXPECT_EQ(AppCatalog::executable(definition, true, home.path()), (AppCatalog::Resolution{std::nullopt, false}));
}

}  // namespace
}  // namespace qv
