/*
 * Tests Launcher::save and the batch updates over stored launchers. save trims and checks the name
 * before writing anything. For a new launcher it picks an eight-character id and a folder under
 * .qv/launchers. It gives a unique alias, keeps createdAt on resaves, and writes rules to a
 * qvignore file beside launcher.json. AppRuleDefault blocks are appended when a launcher is
 * created or changes mode, and a marker keeps a second copy out. assignMissingAliases and
 * addAppDefaults return how many launchers they changed, and a second run returns 0.
 */
#include "core/catalog/AppRuleDefault.h"
#include "core/store/Launcher.h"
#include "core/store/LauncherError.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace qv {
namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Two catalogued apps that have default rule blocks, and one that has none.
struct Apps {
    // Takes the first bundle of the first two AppRuleDefault entries; at() throws if there are
    // fewer.
    std::string firstBundle = AppRuleDefault::all().at(0).bundleIDs.at(0);
    std::string secondBundle = AppRuleDefault::all().at(1).bundleIDs.at(0);
    AppTable table;
    Apps() {
        table["first"].bundle = firstBundle;
        table["second"].bundle = secondBundle;
        table["plain"].bundle = "com.example.no-defaults";
    }
};

bool endsWith(const Lines& lines, const Lines& tail) {
    // Compares from the back, so only the last tail.size() lines count.
    return lines.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), lines.rbegin());
}

TEST(LauncherSaveTest, NameIsTrimmedAndCheckedBeforeAnythingIsWritten) {
    test::TempHome home;
    // "  Site \t" is stored as "Site" with alias "site".
    const auto saved = Launcher::save(test::makeConfig("  Site \t"), std::nullopt, home.path(), {});
    EXPECT_EQ(saved.config.name, "Site");
    EXPECT_EQ(saved.config.alias, "site");
    EXPECT_EQ(Launcher::load(saved.id, home.path())->config.name, "Site");

    test::TempHome empty;
    // A name that is empty after trimming, or that contains "/" or ":", is refused with its
    // LauncherError case.
    const std::vector<std::pair<std::string, LauncherError::Case>> bad = {
        {" \t ", LauncherError::Case::nameEmpty},
        {"a/b", LauncherError::Case::nameInvalid},
        {"a:b", LauncherError::Case::nameInvalid},
    };
    for (const auto& [name, errorCase] : bad) {
        try {
            Launcher::save(test::makeConfig(name), std::nullopt, empty.path(), {});
            ADD_FAILURE() << name;
        } catch (const LauncherError& error) {
            EXPECT_EQ(error.errorCase(), errorCase) << name;
        }
    }
    // None of the three failed saves created the store folder.
    EXPECT_FALSE(fs::exists(empty / ".qv"));
}

TEST(LauncherSaveTest, NewLauncherGetsAFolderAndResavingKeepsItAndCreatedAt) {
    test::TempHome home;
    LauncherConfig config = test::makeConfig("Work");
    const auto first = Launcher::save(config, std::nullopt, home.path(), {});
    // The id is eight characters from a–k, m–z and 2–9.
    EXPECT_TRUE(std::regex_match(first.id, std::regex("[a-km-z2-9]{8}")));
    EXPECT_EQ(first.directory, home / (".qv/launchers/" + first.id));
    // modifiedAt is set at save time, so it is later than the createdAt makeConfig gave.
    EXPECT_GT(first.config.modifiedAt, config.createdAt);

    const auto second = Launcher::save(first.config, first.id, home.path(), {});
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.config.alias, "work");  // its own alias is no clash
    EXPECT_EQ(second.config.createdAt, config.createdAt);
    EXPECT_GE(second.config.modifiedAt, first.config.modifiedAt);
    EXPECT_EQ(Launcher::loadAll(home.path()).size(), 1u);

    const auto other = Launcher::save(config, std::nullopt, home.path(), {});
    // A second launcher with the same name gets the next free alias.
    EXPECT_EQ(other.config.alias, "work-2");
}

TEST(LauncherSaveTest, ResultCarriesTheDockBundle) {
    test::TempHome home;
    // A dock bundle written for id "fixedid1" is found and reported in bundleURL.
    test::writeBundle(home, "Applications/qv/Work.app", "fixedid1");
    const auto saved = Launcher::save(test::makeConfig("Work"), "fixedid1", home.path(), {});
    EXPECT_EQ(saved.bundleURL, home / "Applications/qv/Work.app");
    // Loading gives back what save returned; only the stored date has lost its fraction of a second.
    auto loaded = *Launcher::load("fixedid1", home.path());
    EXPECT_EQ(IsoDate::format(loaded.config.modifiedAt), IsoDate::format(saved.config.modifiedAt));
    loaded.config.modifiedAt = saved.config.modifiedAt;
    EXPECT_EQ(loaded, saved);
}

TEST(LauncherSaveTest, DefaultRulesOnCreationAndOnAChangeOfModeOnly) {
    test::TempHome home;
    Apps apps;
    LauncherConfig config = test::makeConfig("Editor", "first");
    config.rules = Lines{"RW: ~/mine"};
    // On creation the given rules come first and the mode's default block is appended after them.
    auto saved = Launcher::save(config, std::nullopt, home.path(), apps.table);
    const Lines firstBlock = AppRuleDefault::block(apps.firstBundle);
    ASSERT_FALSE(firstBlock.empty());
    EXPECT_EQ(saved.config.rules->front(), "RW: ~/mine");
    EXPECT_TRUE(endsWith(*saved.config.rules, firstBlock));
    // The qvignore file reads back as the same lines.
    EXPECT_EQ(Launcher::readRuleLines(Launcher::rulesURL(saved.id, home.path())), saved.config.rules);

    // An edit with the same mode stores the rules as given, even without the block.
    saved.config.rules = Lines{"RW: ~/only"};
    // The mode did not change, so no block is added back.
    saved = Launcher::save(saved.config, saved.id, home.path(), apps.table);
    EXPECT_EQ(saved.config.rules, Lines{"RW: ~/only"});

    // Switching to another app adds that app's block once.
    saved.config.mode = "second";
    saved = Launcher::save(saved.config, saved.id, home.path(), apps.table);
    EXPECT_TRUE(endsWith(*saved.config.rules, AppRuleDefault::block(apps.secondBundle)));
    // With no previous settings rulesToStore acts as on creation, yet it returns the stored rules
    // unchanged.
    const auto again = Launcher::rulesToStore(saved.config, std::nullopt, apps.table);
    EXPECT_EQ(again, *saved.config.rules);  // the marker keeps a second copy out
}

TEST(LauncherSaveTest, EmptyRulesLeaveNoRuleFile) {
    test::TempHome home;
    Apps apps;
    LauncherConfig config = test::makeConfig("Plain", "plain");
    // Blank lines alone count as no rules. The field is cleared and an old qvignore is deleted.
    config.rules = Lines{"  ", ""};
    home.write(".qv/launchers/plainid1/qvignore", "old\n");
    const auto saved = Launcher::save(config, "plainid1", home.path(), apps.table);
    EXPECT_FALSE(saved.config.rules.has_value());
    EXPECT_FALSE(fs::exists(home / ".qv/launchers/plainid1/qvignore"));
}

TEST(LauncherSaveTest, SavingKeepsAnOutsideEditOfTheRuleFile) {
    test::TempHome home;
    LauncherConfig config = test::makeConfig("Work");
    config.rules = Lines{"a"};
    const auto saved = Launcher::save(config, std::nullopt, home.path(), {});
    const std::string path = Launcher::rulesURL(saved.id, home.path());
    home.write(".qv/launchers/" + saved.id + "/qvignore", "b\n");

    // The rules passed in equal the saved ones, so the edited file's "b" is kept.
    EXPECT_EQ(Launcher::save(saved.config, saved.id, home.path(), {}).config.rules, Lines{"b"});
    EXPECT_EQ(test::readFile(path), "b\n");

    LauncherConfig changed = saved.config;
    changed.rules = Lines{"c"};
    // Rules that differ from the saved ones replace the file.
    EXPECT_EQ(Launcher::save(changed, saved.id, home.path(), {}).config.rules, Lines{"c"});
    EXPECT_EQ(test::readFile(path), "c\n");
}

TEST(LauncherSaveTest, RulesToStoreFollowsTheModeOfThePreviousSettings) {
    Apps apps;
    LauncherConfig config = test::makeConfig("E", "first");
    config.rules = Lines{"x"};
    // The same mode as the previous settings leaves the rules as given.
    EXPECT_EQ(Launcher::rulesToStore(config, config, apps.table), Lines{"x"});
    EXPECT_TRUE(
        endsWith(Launcher::rulesToStore(config, std::nullopt, apps.table), AppRuleDefault::block(apps.firstBundle)));
    LauncherConfig plain = test::makeConfig("P", "plain");
    // A mode whose bundle has no defaults and no given rules gives an empty list.
    EXPECT_EQ(Launcher::rulesToStore(plain, std::nullopt, apps.table), Lines{});
    LauncherConfig previous = config;
    previous.mode = "plain";
    // Moving from "plain" to "first" counts as a change of mode, so the block is appended.
    EXPECT_NE(Launcher::rulesToStore(config, previous, apps.table), Lines{"x"});
}

TEST(LauncherSaveTest, MissingAliasesAreAssignedInListOrder) {
    test::TempHome home;
    EXPECT_EQ(Launcher::assignMissingAliases({}, home.path()), 0);
    test::storeLauncher(home, "id1", test::makeConfig("Notes"));
    // Two launchers named "Notes" without aliases get "notes" and "notes-2" in the order the list
    // gives them.
    test::storeLauncher(home, "id2", test::makeConfig("Notes"));
    LauncherConfig named = test::makeConfig("Named");
    named.alias = "named";
    test::storeLauncher(home, "id3", named);
    const std::string before = test::readFile(home / ".qv/launchers/id3/launcher.json");

    EXPECT_EQ(Launcher::assignMissingAliases(Launcher::loadAll(home.path()), home.path()), 2);
    std::vector<std::string> aliases;
    for (const auto& launcher : Launcher::loadAll(home.path())) aliases.push_back(*launcher.config.alias);
    std::sort(aliases.begin(), aliases.end());
    EXPECT_EQ(aliases, (std::vector<std::string>{"named", "notes", "notes-2"}));
    // A launcher that already has an alias is not rewritten; its file stays byte for byte.
    EXPECT_EQ(test::readFile(home / ".qv/launchers/id3/launcher.json"), before);
    EXPECT_EQ(Launcher::assignMissingAliases(Launcher::loadAll(home.path()), home.path()), 0);
}

TEST(LauncherSaveTest, AppDefaultsAreAddedOnceToLaunchersThatLackThem) {
    test::TempHome home;
    Apps apps;
    // id1 gets the first block. id2's app has none, and id3's mode "term" is not in the table. id4
    // uses its own app's bundle, so it gets the second block although its mode is "first". Two
    // launchers change.
    test::storeLauncher(home, "id1", test::makeConfig("A", "first"));
    test::storeLauncher(home, "id2", test::makeConfig("B", "plain"));
    test::storeLauncher(home, "id3", test::makeConfig("C", "term"));
    LauncherConfig own = test::makeConfig("D", "first");
    own.app = AppDefinition{};
    own.app->bundle = apps.secondBundle;
    test::storeLauncher(home, "id4", own);

    EXPECT_EQ(Launcher::addAppDefaults(Launcher::loadAll(home.path()), apps.table, home.path()), 2);
    const auto first = Launcher::load("id1", home.path())->config.rules;
    ASSERT_TRUE(first.has_value());
    // Added rules start with the file header lines and end with the block.
    EXPECT_EQ(Lines(first->begin(), first->begin() + static_cast<long>(AppRuleDefault::fileHeader().size())),
              AppRuleDefault::fileHeader());
    EXPECT_TRUE(endsWith(*first, AppRuleDefault::block(apps.firstBundle)));
    EXPECT_TRUE(endsWith(*Launcher::load("id4", home.path())->config.rules, AppRuleDefault::block(apps.secondBundle)));
    EXPECT_FALSE(Launcher::load("id2", home.path())->config.rules.has_value());
    EXPECT_EQ(Launcher::addAppDefaults(Launcher::loadAll(home.path()), apps.table, home.path()), 0);
}

TEST(LauncherSaveTest, AppDefaultsSkipALauncherWhoseRuleFileCannotBeWritten) {
    test::TempHome home;
    Apps apps;
    test::storeLauncher(home, "id1", test::makeConfig("A", "first"));
    test::storeLauncher(home, "id2", test::makeConfig("B", "first"));
    auto launchers = Launcher::loadAll(home.path());
    // A non-empty folder stands where the rule file goes, so writing id1's rules fails. id1 is
    // skipped, and id2 is still updated.
    home.mkdir(".qv/launchers/id1/qvignore");  // a folder where the rule file goes: the write fails
    home.write(".qv/launchers/id1/qvignore/x", "");
    EXPECT_EQ(Launcher::addAppDefaults(launchers, apps.table, home.path()), 1);
    EXPECT_TRUE(Launcher::load("id2", home.path())->config.rules.has_value());
}

}  // namespace
}  // namespace qv
