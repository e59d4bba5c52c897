/*
 * Tests how launcher names turn into aliases and how a typed name finds a launcher. slug
 * lowercases and keeps ASCII letters and digits, turns each space or hyphen into a hyphen, and
 * drops every other character whole. An empty result becomes "launcher". normalizedAlias first
 * trims Unicode blanks and folds diacritics, then slugs. uniqueAlias and find read the launchers
 * stored under a TempHome through storeLauncher.
 */
#include "core/store/Launcher.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

void storeWithAlias(const test::TempHome& home, const std::string& id, const std::string& name,
                    const std::optional<std::string>& alias) {
    LauncherConfig config = test::makeConfig(name);
    config.alias = alias;
    test::storeLauncher(home, id, config);
}

TEST(LauncherNamesTest, SlugKeepsOnlyWholeAliasCharacters) {
    // "İSTANBUL" loses its dotted capital whole before lowercasing, giving "stanbul". The invalid
    // byte is dropped while both spaces around it stay as hyphens.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"My App", "my-app"},        {"Claude Code 2", "claude-code-2"},
        {"  x  ", "--x--"},          {"a - b", "a---b"},
        {"Ünïcode", "ncode"},        {"Café", "caf"},
        {"Cafe\xcc\x81 x", "caf-x"},  // e with a combining accent is one character, dropped whole
        {"日本語", "launcher"},      {"", "launcher"},
        {"!!!", "launcher"},         {"tab\there\nnew", "tabherenew"},
        {"İSTANBUL", "stanbul"},     {"bad \xff byte", "bad--byte"},
    };
    for (const auto& [text, slug] : cases) EXPECT_EQ(Launcher::slug(text), slug) << text;
}

TEST(LauncherNamesTest, NormalisingTrimsBlanksAndFoldsDiacritics) {
    // "Ærø" gives "r": Æ and ø have no base letter to fold to, so they are dropped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Ünïcode ", "unicode"},
        {"Café Au Lait", "cafe-au-lait"},
        {"\t\xc2\xa0Notes\xe2\x80\x83", "notes"},  // tab, no-break space, em space
        {"\nNotes", "notes"},                      // a line break is not trimmed; the slug drops it
        {"Ærø", "r"},
    };
    for (const auto& [text, alias] : cases) EXPECT_EQ(Launcher::normalizedAlias(text), alias) << text;
}

TEST(LauncherNamesTest, UniqueAliasAvoidsReservedWordsAndOtherLaunchers) {
    test::TempHome home;
    // Even with no launchers stored, "list", "qv" and "qvd" are reserved, so they take the "-2"
    // suffix. "launcher" is not reserved.
    EXPECT_EQ(Launcher::uniqueAlias("List", std::nullopt, home.path()), "list-2");
    EXPECT_EQ(Launcher::uniqueAlias("qv", std::nullopt, home.path()), "qv-2");
    EXPECT_EQ(Launcher::uniqueAlias("QVD", std::nullopt, home.path()), "qvd-2");
    EXPECT_EQ(Launcher::uniqueAlias("!!!", std::nullopt, home.path()), "launcher");

    storeWithAlias(home, "id1", "Other", "list-2");
    storeWithAlias(home, "id2", "Mine", "my-app");
    storeWithAlias(home, "id3", "Taken", "my-app-2");
    storeWithAlias(home, "id4", "Bang", "launcher");
    storeWithAlias(home, "id5", "No alias", std::nullopt);
    // "list-2" now belongs to id1, so the count moves on to 3.
    EXPECT_EQ(Launcher::uniqueAlias("List", std::nullopt, home.path()), "list-3");
    // A launcher's own alias is no clash when it is saved again under its id.
    EXPECT_EQ(Launcher::uniqueAlias("My App", "id2", home.path()), "my-app");  // its own alias
    EXPECT_EQ(Launcher::uniqueAlias("My App", "other", home.path()), "my-app-3");
    // A name that already ends in "-2" is not read as a counter; it gets a suffix of its own.
    EXPECT_EQ(Launcher::uniqueAlias("my-app-2", std::nullopt, home.path()), "my-app-2-2");
    EXPECT_EQ(Launcher::uniqueAlias("!!!", std::nullopt, home.path()), "launcher-2");
}

TEST(LauncherNamesTest, FindPrefersAnAliasOverAnId) {
    test::TempHome home;
    storeWithAlias(home, "cafe", "Zeta", "zeta");
    storeWithAlias(home, "id2", "Alpha", "cafe");
    storeWithAlias(home, "id3", "Beta", "dup");
    storeWithAlias(home, "id4", "Aardvark", "dup");
    storeWithAlias(home, "Mixed ID", "Gamma", std::nullopt);

    // "  Café " normalizes to "cafe", which is id2's alias, even though a launcher has the id
    // "cafe".
    EXPECT_EQ(Launcher::find("  Café ", home.path())->id, "id2");
    EXPECT_EQ(Launcher::find("cafe", home.path())->id, "id2");  // alias owner, not the launcher with that id
    // Two launchers share "dup", and the one first by name (Aardvark before Beta) wins.
    EXPECT_EQ(Launcher::find("dup", home.path())->id, "id4");   // the first in name order
    // Ids match only as typed: "Mixed ID" is found by its exact id.
    EXPECT_EQ(Launcher::find("Mixed ID", home.path())->id, "Mixed ID");
    // "id3 " with its trailing space matches no id, and "id3" is not an alias.
    EXPECT_FALSE(Launcher::find("id3 ", home.path()).has_value());
    EXPECT_FALSE(Launcher::find("nothing", home.path()).has_value());
}

}  // namespace
}  // namespace qv
