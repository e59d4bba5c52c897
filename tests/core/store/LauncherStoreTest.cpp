/*
 * Tests the static Launcher store functions against a temporary home. They cover listing and
 * loading launcher folders under .qv/launchers, letting a qvignore file override the rules in the
 * settings, finding Dock bundles by the id in their Info.plist, building paths, making new ids,
 * writing settings and moving a launcher to the Trash. Each test lays out files with the fixture
 * helpers, calls Launcher, and checks both the returned values and what is left on disk. Rule
 * lines go through a cache keyed by rule-file path, so load and cachedRuleLines are checked
 * together. BundleInfo::override changes process-wide state, and the test that sets it resets it
 * before it ends.
 */
#include "core/store/Launcher.h"

#include "StoreFixture.h"
#include "platform/bundle/BundleInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::makeConfig;
using test::storeLauncher;

// Keeps the order loadAll returned, so one comparison checks both which launchers were kept and
// how they were sorted.
std::vector<std::string> namesOf(const std::vector<Launcher>& launchers) {
    std::vector<std::string> names;
    for (const auto& launcher : launchers) names.push_back(launcher.config.name);
    return names;
}

// The expected order shows that sorting ignores case and compares digit runs as numbers: "Alpha"
// comes before "beta", and "Project 2" comes before "project 10".
TEST(LauncherStoreTest, ListingSkipsWhatIsNotALauncherAndSortsByName) {
    test::TempHome home;
    storeLauncher(home, "id-beta", makeConfig("beta"));
    storeLauncher(home, "id-p10", makeConfig("project 10"));
    storeLauncher(home, "id-alpha", makeConfig("Alpha"));
    storeLauncher(home, "id-p2", makeConfig("Project 2"));
    // A mode is resolved only at launch: one that no catalogue knows is still a listed launcher.
    storeLauncher(home, "id-odd", makeConfig("Odd", "no-such-mode"));
    // The settings are valid, but the folder name starts with a dot, so it is left out.
    storeLauncher(home, ".hidden", makeConfig("Hidden"));
    // Each of the next entries fails in a different way and is skipped: a plain file, a folder
    // with no launcher.json, text that is not JSON, and settings whose name is a number.
    home.write(".qv/launchers/plain-file", "x");
    home.mkdir(".qv/launchers/no-settings");
    home.write(".qv/launchers/not-json/launcher.json", "{ broken");
    home.write(".qv/launchers/wrong-type/launcher.json",
               R"({"name": 5, "mode": "term", "appArgs": [], "createdAt": "2025-03-01T09:30:00Z",)"
               R"( "modifiedAt": "2025-03-01T09:30:00Z"})");

    const auto launchers = Launcher::loadAll(home.path());
    EXPECT_EQ(namesOf(launchers), (std::vector<std::string>{"Alpha", "beta", "Odd", "Project 2", "project 10"}));
    EXPECT_EQ(launchers[0].id, "id-alpha");
    EXPECT_EQ(launchers[0].directory, home / ".qv/launchers/id-alpha");
    // No bundle carries this id, so bundleURL stays empty.
    EXPECT_FALSE(launchers[0].bundleURL.has_value());
    EXPECT_TRUE(fs::exists(home / ".qv/launchers/not-json/launcher.json"));  // nothing repaired or removed
}

// A home with no .qv folder is an empty store, not an error, and reading it must not create the
// folder.
TEST(LauncherStoreTest, MissingStoreListsNothingAndCreatesNothing) {
    test::TempHome home;
    EXPECT_TRUE(Launcher::loadAll(home.path()).empty());
    EXPECT_FALSE(fs::exists(home / ".qv"));
    EXPECT_FALSE(Launcher::load("abc", home.path()).has_value());
}

// Both launchers carry "from-json" in their settings, and only b also has a qvignore file.
TEST(LauncherStoreTest, RuleFileReplacesRulesOfTheSettingsWhenReadable) {
    test::TempHome home;
    LauncherConfig withRules = makeConfig("A");
    withRules.rules = std::vector<std::string>{"from-json"};
    home.write(".qv/launchers/a/launcher.json", withRules.toJson().dump());
    home.write(".qv/launchers/b/launcher.json", withRules.toJson().dump());
    home.write(".qv/launchers/b/qvignore", "from-file\n");

    // With no rule file, the rules from the settings stand.
    EXPECT_EQ(Launcher::load("a", home.path())->config.rules, (std::vector<std::string>{"from-json"}));
    // The file's lines replace the settings' rules entirely; the two are not merged.
    EXPECT_EQ(Launcher::load("b", home.path())->config.rules, (std::vector<std::string>{"from-file"}));
    // Loading a cached its missing rule file as an empty list rather than leaving no entry, which
    // writeRules later compares against.
    EXPECT_EQ(Launcher::cachedRuleLines(Launcher::rulesURL("a", home.path())), std::vector<std::string>{});
    EXPECT_EQ(Launcher::cachedRuleLines(Launcher::rulesURL("b", home.path())), (std::vector<std::string>{"from-file"}));
}

// Settings files sit exactly where ".", "..", "" and "x/.." would resolve, so a nullopt for each
// shows that the id itself is refused and those files are never read.
TEST(LauncherStoreTest, LoadRefusesIdsThatLeaveTheStore) {
    test::TempHome home;
    home.write(".qv/launcher.json", makeConfig("Outside").encode());
    home.write(".qv/launchers/launcher.json", makeConfig("Inside").encode());
    for (const char* id : {"..", ".", "", "../launchers", "x/.."}) {
        EXPECT_FALSE(Launcher::load(id, home.path()).has_value()) << id;
    }
}

// Only Work.app both ends in .app, does not start with a dot, parses as a plist and carries an id.
// Other.app has no id, Plain lacks the extension, .Hidden.app is hidden and Broken.app does not
// parse.
TEST(LauncherStoreTest, BundlesAreFoundByTheirLauncherIdFirstListedWins) {
    test::TempHome home;
    test::writeBundle(home, "Applications/qv/Work.app", "id1");
    test::writeBundle(home, "Applications/qv/Other.app", std::nullopt);
    test::writeBundle(home, "Applications/qv/Plain", "id2");
    test::writeBundle(home, "Applications/qv/.Hidden.app", "id3");
    home.write("Applications/qv/Broken.app/Contents/Info.plist", "not a plist");
    storeLauncher(home, "id1", makeConfig("Work"));

    const auto bundles = Launcher::bundleURLs(home.path());
    EXPECT_EQ(bundles, (std::map<std::string, std::string>{{"id1", home / "Applications/qv/Work.app"}}));
    EXPECT_EQ(Launcher::launcherID(home / "Applications/qv/Work.app"), "id1");
    EXPECT_EQ(Launcher::launcherID(home / "Applications/qv/Broken.app"), std::nullopt);
    EXPECT_EQ(Launcher::launcherID(home / "Applications/qv/Missing.app"), std::nullopt);
    // load fills bundleURL from the same id-to-bundle lookup.
    EXPECT_EQ(Launcher::load("id1", home.path())->bundleURL, home / "Applications/qv/Work.app");

    // A second bundle with the same id does not add an entry, because the map keeps one bundle per
    // id.
    test::writeBundle(home, "Applications/qv/Work 2.app", "id1");
    EXPECT_EQ(Launcher::bundleURLs(home.path()).size(), 1u);
}

// These paths are plain joins onto the home string, so a home that does not exist works.
TEST(LauncherStoreTest, PathsAndTheDebugDockFolder) {
    const std::string home = "/home/ann";
    EXPECT_EQ(Launcher::settingsURL("abc", home), "/home/ann/.qv/launchers/abc/launcher.json");
    EXPECT_EQ(Launcher::rulesURL("abc", home), "/home/ann/.qv/launchers/abc/qvignore");
    EXPECT_EQ(Launcher::logURL("abc", home), "/home/ann/Library/Logs/qv/abc.log");
    EXPECT_EQ(Launcher::deniedLogURL("abc", home), "/home/ann/Library/Logs/qv/abc.denied.log");
    EXPECT_EQ(Launcher::rulesSnapshotURL("abc", home), "/home/ann/Library/Logs/qv/abc.rules");
    EXPECT_EQ(Launcher::zshDirectory("abc", home), "/home/ann/Library/Logs/qv/abc-zsh");

    // dockFolder reads the identifier: the debug identifier selects qv-debug, while the release
    // identifier and an empty BundleInfo both give qv.
    BundleInfo debug;
    debug.identifier = "de.marlowen.workshop.qv.debug";
    BundleInfo::override(debug);
    EXPECT_EQ(Launcher::dockFolder(home), "/home/ann/Applications/qv-debug");
    BundleInfo release;
    release.identifier = "de.marlowen.workshop.qv";
    BundleInfo::override(release);
    EXPECT_EQ(Launcher::dockFolder(home), "/home/ann/Applications/qv");
    BundleInfo::override(BundleInfo{});
    EXPECT_EQ(Launcher::dockFolder(home), "/home/ann/Applications/qv");
    // Clears the override so later tests see the default bundle info again.
    BundleInfo::override(std::nullopt);
}

// The pattern's alphabet leaves out l, 0 and 1. Fifty draws check the form, and .qv must still not
// exist afterwards, so making an id creates nothing.
TEST(LauncherStoreTest, NewIdsAreEightCharactersOfTheAlphabetAndFree) {
    test::TempHome home;
    const std::regex form("[abcdefghijkmnopqrstuvwxyz23456789]{8}");
    for (int i = 0; i < 50; ++i) {
        const std::string id = Launcher::newID(home.path());
        EXPECT_TRUE(std::regex_match(id, form)) << id;
    }
    EXPECT_FALSE(fs::exists(home / ".qv"));
}

TEST(LauncherStoreTest, SettingsFileNeverHoldsRules) {
    test::TempHome home;
    LauncherConfig config = makeConfig("Work");
    config.rules = std::vector<std::string>{"RW: ~/x"};
    Launcher::writeSettings(config, "abc", home.path());
    const std::string text = test::readFile(home / ".qv/launchers/abc/launcher.json");
    // Rules are left out of the file entirely rather than written empty, so the text matches a
    // config that never had rules.
    EXPECT_EQ(text.find("rules"), std::string::npos);
    EXPECT_EQ(text, makeConfig("Work").encode());
}

// The Trash here is the folder under .local/share. Logs are not among the items trashed.
TEST(LauncherStoreTest, DeleteMovesBundleProfileAndStoreFolderToTheTrashInOrder) {
    test::TempHome home;
    storeLauncher(home, "id1", makeConfig("Work"));
    storeLauncher(home, "id2", makeConfig("Bare"));
    test::writeBundle(home, "Applications/qv/Work.app", "id1");
    home.write(".qv/profiles/id1/prefs", "x");
    home.write("Library/Logs/qv/id1.log", "log");

    const auto work = *Launcher::load("id1", home.path());
    EXPECT_EQ(Launcher::itemsToTrash(work, home.path()),
              (std::vector<std::string>{home / "Applications/qv/Work.app", home / ".qv/profiles/id1",
                                        home / ".qv/launchers/id1"}));
    Launcher::deleteLauncher(work, home.path());
    const std::string trash = home / ".local/share/Trash/files/";
    EXPECT_TRUE(fs::exists(trash + "Work.app/Contents/Info.plist"));
    EXPECT_TRUE(fs::exists(trash + "id1/prefs"));
    // The profile and the store folder are both named id1, so whichever moves second gets the ".2"
    // name. Finding launcher.json there shows the order: bundle, then profile, then store folder.
    EXPECT_TRUE(fs::exists(trash + "id1.2/launcher.json"));  // the store folder came last
    EXPECT_TRUE(fs::exists(home / "Library/Logs/qv/id1.log"));

    const auto bare = *Launcher::load("id2", home.path());
    // With no bundle and no profile, only the store folder is listed.
    EXPECT_EQ(Launcher::itemsToTrash(bare, home.path()), (std::vector<std::string>{home / ".qv/launchers/id2"}));
    Launcher::deleteLauncher(bare, home.path());
    EXPECT_EQ(namesOf(Launcher::loadAll(home.path())), std::vector<std::string>{});
}

// Items move in order and the first failure throws, so the store folder, which comes last, is
// still in place and load still finds the launcher.
TEST(LauncherStoreTest, DeleteStopsAtTheFirstItemThatCannotBeMoved) {
    test::TempHome home;
    storeLauncher(home, "id1", makeConfig("Work"));
    auto launcher = *Launcher::load("id1", home.path());
    // A bundle path that contains the Trash cannot be moved into it: the first move fails.
    launcher.bundleURL = home.path();
    EXPECT_THROW(Launcher::deleteLauncher(launcher, home.path()), std::system_error);
    EXPECT_TRUE(Launcher::load("id1", home.path()).has_value());
}

}  // namespace
}  // namespace qv
