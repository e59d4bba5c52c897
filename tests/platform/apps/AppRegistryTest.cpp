/*
 * Tests how installed apps are found. AppBundle reads a bundle folder's Info.plist. DesktopEntry
 * parses .desktop files, their Exec programs and their IDs. LocalAppRegistry looks an identifier
 * up first among top-level bundles and then among desktop entries, and its search goes deeper but
 * finds only bundles. CodeSignature reads a bundle's entitlements file. Every fixture is built in
 * a temporary home folder with TempHome and makeAppBundle.
 */
#include "platform/apps/AppBundle.h"
#include "platform/apps/AppRegistry.h"
#include "platform/apps/CodeSignature.h"
#include "platform/apps/DesktopEntry.h"

#include "platform/apps/BundleFixture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <map>

namespace qv {
namespace {

using test::makeAppBundle;
using test::TempHome;

TEST(AppBundleTest, ReadsInfoPlistAndToleratesMissingOrCorruptOnes) {
    TempHome home;
    const auto good = makeAppBundle(home / "Apps", "Good", "com.example.good", "GoodExe");
    const auto bundle = AppBundle::open(good);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->identifier, "com.example.good");
    EXPECT_EQ(bundle->executable, "GoodExe");
    EXPECT_EQ(bundle->name, "Good");
    // displayName stays unset because makeAppBundle writes only the executable, the name and the
    // identifier keys.
    EXPECT_FALSE(bundle->displayName);

    // A folder without an Info.plist, or with a corrupt one, opens but knows nothing.
    home.mkdir("Apps/Bare.app");
    // The plist is cut off inside a key, so it cannot be parsed.
    home.write("Apps/Corrupt.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>CFBundle");
    for (const char* name : {"Apps/Bare.app", "Apps/Corrupt.app"}) {
        const auto opened = AppBundle::open(home / name);
        ASSERT_TRUE(opened) << name;
        EXPECT_FALSE(opened->identifier) << name;
        EXPECT_FALSE(opened->executable) << name;
    }
    // A path that does not exist, or that names a plain file, gives no bundle at all, unlike a
    // folder whose Info.plist is missing or broken.
    EXPECT_FALSE(AppBundle::open(home / "Apps/Missing.app"));
    EXPECT_FALSE(AppBundle::open(home.write("Apps/File.app", "not a folder")));
}

TEST(DesktopEntryTest, ExecProgramUndoesQuoting) {
    // Each case pairs an Exec line with its program: the first word after leading spaces, with
    // double quotes removed and the escaped quote and dollar undone. Field codes such as %U and %f
    // after it are dropped, and an empty line gives an empty program.
    const std::pair<const char*, const char*> cases[] = {
        {"gnome-terminal --window", "gnome-terminal"},
        {"  /opt/x/bin/x %U", "/opt/x/bin/x"},
        {"\"/opt/My App/run\" --flag", "/opt/My App/run"},
        {"\"/opt/a\\\"b\\$c\" %f", "/opt/a\"b$c"},
        {"", ""},
    };
    for (const auto& [exec, program] : cases) EXPECT_EQ(DesktopEntry::execProgram(exec), program) << exec;
}

TEST(DesktopEntryTest, ReadsApplicationEntriesOnly) {
    TempHome home;
    test::writeExecutable(home / "bin/term");
    // The result must keep the main group's Name, not the localized Name[de] or the action group's
    // Name, and the executable must be the path alone, without --new and %F.
    const auto path = home.write("share/applications/org.example.Term.desktop",
                                 "# comment\n[Desktop Entry]\nType=Application\nName=Example Term\nName[de]=Terminal\n"
                                 "Exec=" +
                                     (home / "bin/term") + " --new %F\n[Desktop Action new]\nName=Other\n");
    const auto entry = DesktopEntry::read(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Example Term");
    EXPECT_EQ(entry->executable, home / "bin/term");

    // Entries whose Type is not Application, entries marked Hidden, and missing files all give
    // nothing.
    EXPECT_FALSE(DesktopEntry::read(home.write("a.desktop", "[Desktop Entry]\nType=Link\nName=x\n")));
    EXPECT_FALSE(DesktopEntry::read(home.write("b.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n")));
    EXPECT_FALSE(DesktopEntry::read(home / "missing.desktop"));
}

TEST(DesktopEntryTest, MainGroupHoldsOnlyTheDesktopEntryGroupWithEscapesUndone) {
    TempHome home;
    // Keys before the [Desktop Entry] header, commented keys and keys in later groups are ignored.
    // Spaces around the key, the equals sign and the value, and the trailing carriage return, are
    // trimmed, and \s becomes a space.
    const auto values = DesktopEntry::mainGroup(home.write(
        "x.desktop",
        "Icon=before\n[Desktop Entry]\n# Icon=comment\n  Icon = a\\sb \r\nComment=x\n[Other]\nIcon=after\n"));
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (std::map<std::string, std::string>{{"Icon", "a b"}, {"Comment", "x"}}));
    EXPECT_FALSE(DesktopEntry::mainGroup(home / "missing.desktop"));
}

TEST(DesktopEntryTest, FindsEntriesByIdIncludingSubfolders) {
    TempHome home;
    home.write("one/applications/vendor/tool.desktop", "[Desktop Entry]\nType=Application\nName=Vendor Tool\n");
    home.write("two/applications/org.example.App.desktop", "[Desktop Entry]\nType=Application\nName=Second\n");
    home.write("one/applications/org.example.App.desktop", "[Desktop Entry]\nType=Application\nName=First\n");
    // Folder order sets priority: the same ID in both folders resolves to the file in the first
    // one.
    const std::vector<std::string> folders{home / "one/applications", home / "two/applications"};

    // IDs match regardless of letter case.
    const auto first = DesktopEntry::find(folders, "ORG.example.app");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "First");
    // A file in a subfolder takes the ID of its relative path with the slash turned into a dash,
    // so vendor/tool.desktop is vendor-tool and never plain tool.
    const auto nested = DesktopEntry::find(folders, "vendor-tool");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->name, "Vendor Tool");
    EXPECT_FALSE(DesktopEntry::find(folders, "tool"));
    EXPECT_FALSE(DesktopEntry::find(folders, ""));
}

TEST(LocalAppRegistryTest, LookupFindsTopLevelBundlesThenDesktopEntries) {
    TempHome home;
    makeAppBundle(home / "Applications", "Editor", "com.Example.Editor");
    makeAppBundle(home / "Applications/Tools", "Deep", "com.example.deep");
    home.write("Applications/Broken.app/Contents/Info.plist", "garbage");
    home.write("share/applications/com.example.editor.desktop", "[Desktop Entry]\nType=Application\nName=Shadow\n");
    home.write("share/applications/org.example.Term.desktop", "[Desktop Entry]\nType=Application\nName=Term\n");
    // The first list holds bundle folders, including one that does not exist and must be
    // tolerated; the second holds desktop-entry folders.
    const LocalAppRegistry registry({{home / "Applications", home / "Missing"}, {home / "share/applications"}});

    // The bundle com.Example.Editor is returned ahead of the desktop entry named Shadow with the
    // same ID, and the identifiers compare regardless of case.
    const auto editor = registry.lookup("com.example.editor");
    ASSERT_TRUE(editor);
    // A bundle result carries only its kind and path; the last two fields stay empty.
    EXPECT_EQ(*editor, (InstalledApp{InstalledApp::Kind::bundle, home / "Applications/Editor.app", {}, {}}));

    const auto term = registry.lookup("org.example.Term");
    ASSERT_TRUE(term);
    EXPECT_EQ(term->kind, InstalledApp::Kind::desktopEntry);
    EXPECT_EQ(term->name, "Term");

    // A bundle one level down is left to the wider search.
    EXPECT_FALSE(registry.lookup("com.example.deep"));
    // search reaches the nested bundle, ignores case and returns only a path, but it never finds
    // desktop entries.
    EXPECT_EQ(registry.search("com.example.deep"), home / "Applications/Tools/Deep.app");
    EXPECT_EQ(registry.search("COM.EXAMPLE.EDITOR"), home / "Applications/Editor.app");
    EXPECT_FALSE(registry.search("org.example.Term"));
    // An empty identifier matches nothing, even though the unreadable plist of Broken.app leaves
    // that bundle without an identifier.
    EXPECT_FALSE(registry.lookup(""));
}

TEST(LocalAppRegistryTest, StandardRootsFollowTheHomeFolder) {
    // Bundle folders are the system /Applications, then the Applications folder inside the given
    // home.
    const auto roots = LocalAppRegistry::Roots::standard("/home/ann");
    EXPECT_EQ(roots.bundleFolders, (std::vector<std::string>{"/Applications", "/home/ann/Applications"}));
    ASSERT_FALSE(roots.desktopFolders.empty());
    EXPECT_TRUE(roots.desktopFolders.front().ends_with("/applications"));
}

TEST(CodeSignatureTest, ReadsTheEntitlementsFileWhenPresent) {
    TempHome home;
    const auto app = makeAppBundle(home.path(), "Signed", "com.example.signed");
    // No entitlements file gives no text, and an empty file is treated as absent too.
    EXPECT_FALSE(CodeSignature::entitlementsText(app));
    home.write("Signed.app/Contents/Resources/entitlements.plist", "<plist/>");
    EXPECT_EQ(CodeSignature::entitlementsText(app), "<plist/>");
    home.write("Signed.app/Contents/Resources/entitlements.plist", "");
    EXPECT_FALSE(CodeSignature::entitlementsText(app));
}

}  // namespace
}  // namespace qv
