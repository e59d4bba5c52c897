/*
 * Tests TerminalApp, which picks the terminal a session opens in and answers questions about
 * terminals. The choice goes to the launcher's own value first, then the TerminalApp setting in
 * the home's plist defaults, then com.apple.Terminal. The fixture writes that setting into the
 * standard defaults domain, and narrows PATH so installed() finds only scripts placed in the test
 * home.
 */
#include "core/runner/TerminalApp.h"

#include "core/catalog/CatalogFixture.h"
#include "core/runner/RunnerFixture.h"
#include "platform/defaults/PlistDefaults.h"

namespace qv {
namespace {

class TerminalAppTest : public test::RunnerFixture {
protected:
    void setPreferred(const std::string& value) {
        PlistDefaults defaults(home.path());
        ASSERT_TRUE(DefaultsDomain::standard(defaults).set("TerminalApp", PlistValue(value)));
    }
    test::HomeApps homeApps{home};
    test::ScopedEnv path{"PATH"};
};

TEST_F(TerminalAppTest, ChoiceComesFromTheLauncherThenTheSettingThenTheDefault) {
    EXPECT_EQ(TerminalApp::preferred(home.path()), std::nullopt);
    EXPECT_EQ(TerminalApp::bundleID(std::nullopt, home.path()), "com.apple.Terminal");
    // An empty setting counts as no setting.
    setPreferred("");
    EXPECT_EQ(TerminalApp::bundleID(std::string(""), home.path()), "com.apple.Terminal");
    setPreferred("com.googlecode.iterm2");
    EXPECT_EQ(TerminalApp::bundleID(std::nullopt, home.path()), "com.googlecode.iterm2");
    // An empty launcher value falls back to the setting.
    EXPECT_EQ(TerminalApp::bundleID(std::string(""), home.path()), "com.googlecode.iterm2");
    EXPECT_EQ(TerminalApp::bundleID(std::string("com.mitchellh.ghostty"), home.path()), "com.mitchellh.ghostty");
    // A launcher value is returned exactly as given, with no trimming or checking.
    EXPECT_EQ(TerminalApp::bundleID(std::string(" /opt/term "), home.path()), " /opt/term ");
}

TEST_F(TerminalAppTest, DefinitionsOfKnownTerminalsAreRecognisedIgnoringCase) {
    AppDefinition definition;
    EXPECT_EQ(TerminalApp::bundleID(std::optional<AppDefinition>()), std::nullopt);
    // A definition with no bundle maps to no terminal.
    EXPECT_EQ(TerminalApp::bundleID(std::optional(definition)), std::nullopt);
    definition.bundle = "COM.APPLE.TERMINAL";
    // The match ignores case but returns the canonical spelling.
    EXPECT_EQ(TerminalApp::bundleID(std::optional(definition)), "com.apple.Terminal");
    definition.bundle = "com.mitchellh.Ghostty";
    EXPECT_EQ(TerminalApp::bundleID(std::optional(definition)), "com.mitchellh.ghostty");
    definition.bundle = "org.example.editor";
    EXPECT_EQ(TerminalApp::bundleID(std::optional(definition)), std::nullopt);
}

TEST_F(TerminalAppTest, InstalledTerminalsAndWhatTheyOpen) {
    // With PATH holding only home/bin, the ghostty script there is the only terminal found.
    const std::string ghostty = script("bin/ghostty", "exit 0\n");
    setenv("PATH", (home / "bin").c_str(), 1);
    EXPECT_EQ(TerminalApp::installed(), (std::vector<std::string>{"com.mitchellh.ghostty"}));

    const std::string viewer = home.mkdir("Applications/Viewer.app/Contents/MacOS");
    // An unknown bundle ID, an executable and even a missing path are all taken to open command
    // files. Only the .app folder here, whose Contents/MacOS is empty, is not.
    EXPECT_TRUE(TerminalApp::opensCommandFiles("org.nobody.app"));
    EXPECT_TRUE(TerminalApp::opensCommandFiles(ghostty));
    EXPECT_TRUE(TerminalApp::opensCommandFiles(home / "bin/missing"));
    EXPECT_FALSE(TerminalApp::opensCommandFiles(home / "Applications/Viewer.app"));

    // A known bundle ID gives its display name, and a path gives its file name.
    EXPECT_EQ(TerminalApp::name("com.apple.Terminal"), "Terminal");
    EXPECT_EQ(TerminalApp::name(ghostty), "ghostty");
}

}  // namespace
}  // namespace qv
