/*
 * Tests how AppCatalog finds the places an app keeps its data: entitlements read from property
 * lists and from text dumps, the check done by isElectronApp, the fixed Library folders for an
 * identifier, group containers, bundle names and their Application Support folders, and the
 * ordered merge of all of these in dataPaths. The parsing tests work on strings alone. The others
 * use the temporary home from CatalogFixture and makeAppBundle to build bundles on disk, so each
 * case creates only the files it needs.
 */
#include "core/catalog/AppCatalog.h"

#include "core/catalog/CatalogFixture.h"
#include "platform/apps/BundleFixture.h"

namespace qv {
namespace {

using Paths = std::vector<std::string>;
using test::makeAppBundle;

// A shared property list with the sandbox flag set to true and two groups. It is parsed directly
// here, and two fixture tests below also write it into a bundle as Resources/entitlements.plist.
const char* const xmlEntitlements = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>com.apple.security.app-sandbox</key><true/>
  <key>com.apple.security.application-groups</key>
  <array><string>TEAM.group.one</string><string>group.two</string></array>
</dict></plist>)";

// Only a <true/> value sets the flag, so the string "yes" gives false. Groups are taken only from
// an <array>, so a lone <string> gives none. Empty text gives the default: false with no groups.
TEST(EntitlementsTest, PropertyListsGiveFlagAndGroups) {
    EXPECT_EQ(AppCatalog::parseEntitlements(xmlEntitlements),
              (AppCatalog::Entitlements{true, {"TEAM.group.one", "group.two"}}));
    const char* const singleGroup = R"(<?xml version="1.0"?><plist version="1.0"><dict>
        <key>com.apple.security.application-groups</key><string>group.one</string>
        <key>com.apple.security.app-sandbox</key><string>yes</string></dict></plist>)";
    EXPECT_EQ(AppCatalog::parseEntitlements(singleGroup), (AppCatalog::Entitlements{false, {}}));
    EXPECT_EQ(AppCatalog::parseEntitlements(""), (AppCatalog::Entitlements{false, {}}));
}

// The first case holds an XML <false/> followed by a bracketed true and gives false, so the first
// match decides. The "= 1", ": TRUE" and upper-case spaced-tag forms all count as true. The dots
// in the key are matched literally, so the X-for-dot spelling matches nothing. parseEntitlements
// must agree with sandboxFlag on every case.
TEST(EntitlementsTest, TextFormsDecideByTheFirstPatternThatMatches) {
    const std::pair<const char*, bool> cases[] = {
        {"<key>com.apple.security.app-sandbox</key>\n<false/>\n[Key] com.apple.security.app-sandbox\n[Bool] true",
         false},
        {"[Key] com.apple.security.app-sandbox\n\t[Value]\n\t\t[Bool] true", true},
        {"com.apple.security.app-sandbox = 1", true},
        {"com.apple.security.app-sandbox: TRUE", true},
        {"<KEY> com.apple.security.app-sandbox </KEY> <TRUE />", true},
        {"com.apple.security.app-sandbox = 0", false},
        {"comXappleXsecurityXapp-sandbox = 1", false},
        {"nothing here", false},
    };
    for (const auto& [text, flag] : cases) {
        EXPECT_EQ(AppCatalog::sandboxFlag(text), flag) << text;
        EXPECT_EQ(AppCatalog::parseEntitlements(text).appSandbox, flag) << text;
    }
}

// Groups are collected after the application-groups key and stop at the next [Key]. Empty lines
// and blank [String] entries are skipped, and trailing spaces are trimmed, so "group.two " gives
// "group.two". "not.a.group", which comes after the sandbox key, is not taken. A [String] with no
// key before it gives nothing.
TEST(EntitlementsTest, BracketedGroupsEndAtTheNextKey) {
    const char* const text =
        "Executable=/Applications/X.app/Contents/MacOS/X\n"
        "[Dict]\n"
        "\t[Key] com.apple.security.application-groups\n"
        "\t[Value]\n"
        "\t\t[Array]\n"
        "\t\t\t[String] TEAM.one\n"
        "\n"
        "\t\t\t[String]   \n"
        "\t\t\t[String] group.two \n"
        "\t[Key] com.apple.security.app-sandbox\n"
        "\t\t\t[String] not.a.group\n";
    EXPECT_EQ(AppCatalog::applicationGroups(text), (Paths{"TEAM.one", "group.two"}));
    EXPECT_EQ(AppCatalog::applicationGroups("[String] before.key"), Paths{});
}

class AppDataPlacesTest : public test::CatalogFixture {};

// A bare bundle has no entitlements file, so the result is the default. Once
// Resources/entitlements.plist exists, both the executable inside the bundle and the bundle folder
// itself resolve to it.
TEST_F(AppDataPlacesTest, EntitlementsComeFromTheAppsFile) {
    const auto app = makeAppBundle(home / "Applications", "Boxed", "com.example.boxed");
    EXPECT_EQ(AppCatalog::entitlements(app + "/Contents/MacOS/main"), AppCatalog::Entitlements{});
    home.write("Applications/Boxed.app/Contents/Resources/entitlements.plist", xmlEntitlements);
    EXPECT_EQ(AppCatalog::entitlements(app + "/Contents/MacOS/main"),
              (AppCatalog::Entitlements{true, {"TEAM.group.one", "group.two"}}));
    EXPECT_EQ(AppCatalog::entitlements(app).appSandbox, true);
}

// A bundle, or a path inside one, counts when it has a framework folder with that exact name, or a
// libGLESv2.dylib under Chromium.framework; an unrelated framework does not count. A loose
// executable counts when resources/app.asar or chrome-sandbox sits beside it. The folder that
// holds such an executable, and a missing bundle, give false.
TEST_F(AppDataPlacesTest, ElectronDetection) {
    const auto framework = makeAppBundle(home.path(), "WithFramework", "a");
    home.mkdir("WithFramework.app/Contents/Frameworks/Electron Framework.framework");
    const auto gles = makeAppBundle(home.path(), "WithGLES", "b");
    home.write("WithGLES.app/Contents/Frameworks/Chromium.framework/Libraries/libGLESv2.dylib", "");
    const auto plain = makeAppBundle(home.path(), "Plain", "c");
    home.write("Plain.app/Contents/Frameworks/Other.framework/Libraries/other.dylib", "");
    home.write("linux/editor/resources/app.asar", "");
    home.write("linux/editor/editor", "");
    home.write("linux/chat/chrome-sandbox", "");
    home.write("linux/chat/chat", "");
    home.write("linux/plain/plain", "");
    const std::pair<std::string, bool> cases[] = {
        {framework, true},
        {framework + "/Contents/MacOS/main", true},
        {gles, true},
        {plain, false},
        {home / "linux/editor/editor", true},
        {home / "linux/chat/chat", true},
        {home / "linux/plain/plain", false},
        {home / "linux/editor", false},
        {home / "Missing.app", false},
    };
    for (const auto& [path, electron] : cases) EXPECT_EQ(AppCatalog::isElectronApp(path), electron) << path;
}

// libraryPaths returns eight places in this fixed order. Group Containers prefixes "group." to the
// identifier and Preferences appends ".plist". groupContainers drops empty names, names with a
// slash and names starting with a dot (".." included), so only "TEAM.group" is left.
TEST_F(AppDataPlacesTest, LibraryPlacesAndGroupContainers) {
    EXPECT_EQ(
        AppCatalog::libraryPaths("com.example.app", "/Users/u"),
        (Paths{"/Users/u/Library/Application Support/com.example.app", "/Users/u/Library/Caches/com.example.app",
               "/Users/u/Library/Containers/com.example.app", "/Users/u/Library/Group Containers/group.com.example.app",
               "/Users/u/Library/HTTPStorages/com.example.app", "/Users/u/Library/Preferences/com.example.app.plist",
               "/Users/u/Library/Saved Application State/com.example.app.savedState",
               "/Users/u/Library/WebKit/com.example.app"}));
    EXPECT_EQ(AppCatalog::groupContainers({"", "a/b", ".hidden", "TEAM.group", ".."}, "/Users/u"),
              Paths{"/Users/u/Library/Group Containers/TEAM.group"});
}

// Names come from CFBundleName, then the trimmed CFBundleDisplayName, then the given fallback.
// Duplicates collapse, so " Code\t" adds nothing after "Code". A name with a slash, or one that
// starts with a dot after trimming, is dropped. The colon in "a:b" is kept.
TEST_F(AppDataPlacesTest, BundleNamesAndSupportFolders) {
    const auto app = home / "Apps/Visual Studio Code.app";
    test::writeInfoPlist(app, {{"CFBundleName", "Code"}, {"CFBundleDisplayName", " Code\t"}});
    EXPECT_EQ(AppCatalog::bundleNames(app, "Visual Studio Code"), (Paths{"Code", "Visual Studio Code"}));
    EXPECT_EQ(AppCatalog::bundleNames(std::nullopt, " .hidden"), Paths{});
    EXPECT_EQ(AppCatalog::bundleNames(home / "Apps/a:b.app", std::string("x/y")), Paths{"a:b"});
    // An unreadable bundle still gives its folder name.
    EXPECT_EQ(AppCatalog::bundleNames(home / "Apps/Gone.app", std::nullopt), Paths{"Gone"});

    // With no folder on disk, only the first name gives a path. Once "code" exists, any name that
    // matches it without regard to case maps to the on-disk spelling, and a later name with no
    // folder is dropped. In the third call, "First" is kept because it comes first, and "CODE"
    // becomes "/code".
    const std::string support = home / "Library/Application Support";
    EXPECT_EQ(AppCatalog::applicationSupportFolders({"Code", "Other"}, home.path()), Paths{support + "/Code"});
    home.mkdir("Library/Application Support/code");
    EXPECT_EQ(AppCatalog::applicationSupportFolders({"Code", "Other"}, home.path()), Paths{support + "/code"});
    EXPECT_EQ(AppCatalog::applicationSupportFolders({"First", "CODE"}, home.path()),
              (Paths{support + "/First", support + "/code"}));
    EXPECT_EQ(AppCatalog::applicationSupportFolders({}, home.path()), Paths{});
}

// The catalogue entry is not installed in this home. Its data paths are the library paths for its
// identifier followed by three fixed folders, in this order. No definition gives no paths.
TEST_F(AppDataPlacesTest, DataPathsOfAMissingCatalogueApp) {
    const std::string library = home / "Library";
    Paths expected = AppCatalog::libraryPaths("com.apple.dt.Xcode", home.path());
    expected.push_back(library + "/Application Support/Xcode");
    expected.push_back(library + "/Developer");
    expected.push_back(library + "/MobileDevice");
    EXPECT_EQ(AppCatalog::dataPaths(AppCatalog::all().at("xcode"), home.path()), expected);
    EXPECT_EQ(AppCatalog::dataPaths(std::nullopt, home.path()), Paths{});
}

// The order is library paths, then the support folder found on disk for the bundle name "Studio",
// then the group containers from the entitlements, then the definition's own dataPaths with "~"
// expanded. The Caches entry already appears among the library paths, so it is not listed twice.
TEST_F(AppDataPlacesTest, DataPathsOfAnInstalledAppInOrder) {
    const auto app = makeAppBundle(home / "Applications", "Studio", "com.example.studio");
    home.write("Applications/Studio.app/Contents/Resources/entitlements.plist", xmlEntitlements);
    home.mkdir("Library/Application Support/studio");
    AppDefinition definition;
    definition.displayName = "Studio Pro";
    definition.bundle = "com.example.studio";
    definition.dataPaths = Paths{"~/.studio", "~/Library/Caches/com.example.studio"};
    Paths expected = AppCatalog::libraryPaths("com.example.studio", home.path());
    expected.push_back(home / "Library/Application Support/studio");
    expected.push_back(home / "Library/Group Containers/TEAM.group.one");
    expected.push_back(home / "Library/Group Containers/group.two");
    expected.push_back(home / ".studio");
    EXPECT_EQ(AppCatalog::dataPaths(definition, home.path()), expected);
}

// A definition with a command and no bundle gets only its own dataPaths. No Library places are
// added, and no support folder is made from its display name.
TEST_F(AppDataPlacesTest, CommandLineToolsGetNoSupportFolderByName) {
    AppDefinition tool;
    tool.displayName = "Some Tool";
    tool.command = "qv-catalog-test-no-such-command";
    tool.dataPaths = Paths{"~/.tool"};
    EXPECT_EQ(AppCatalog::dataPaths(tool, home.path()), Paths{home / ".tool"});
}

}  // namespace
}  // namespace qv
