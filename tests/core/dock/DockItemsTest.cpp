/*
 * Tests Dock tiles kept in the Dock's settings domain. It covers building a tile for an app or
 * folder, reading the path back from a tile's file URL, and replacing, removing and adding tiles
 * in the apps or others list. It also covers reading malformed lists. Writes go through a Defaults
 * store, kept in memory or as a plist file under a home folder, and the counting store shows when
 * a change needs no write.
 */
#include "core/dock/DockItems.h"

#include "platform/defaults/MemoryDefaults.h"
#include "platform/defaults/PlistDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Settings in memory that count how often a domain was stored.
class CountingDefaults final : public Defaults {
public:
    // Loads pass straight through. Each store is counted before delegating, whether or not it
    // succeeds.
    PlistValue::Dictionary load(const std::string& domain) const override { return inner.load(domain); }
    bool store(const std::string& domain, const PlistValue::Dictionary& values) override {
        ++stores;
        return inner.store(domain, values);
    }
    MemoryDefaults inner;
    int stores = 0;
};

// Walks tile-data, then file-data, then the URL string. Each level is assumed to exist with the
// right type, as it does for the tiles used here.
std::string urlOf(const DockItems::Tile& tile) {
    const auto& fileData =
        *tile.at("tile-data").get<PlistValue::Dictionary>()->at("file-data").get<PlistValue::Dictionary>();
    return *fileData.at("_CFURLString").get<std::string>();
}

std::string labelOf(const DockItems::Tile& tile) {
    return *tile.at("tile-data").get<PlistValue::Dictionary>()->at("file-label").get<std::string>();
}

// A tile the Dock wrote, with keys of its own beyond the ones this system reads.
DockItems::Tile dockTile(const std::string& url) {
    // GUID is a key that DockItems::tile never writes, so comparing against such tiles shows
    // whether keys written by the Dock are kept or dropped.
    return {{"GUID", 4711},
            {"tile-type", "file-tile"},
            {"tile-data", PlistValue::Dictionary{
                              {"file-label", "x"},
                              {"file-data", PlistValue::Dictionary{{"_CFURLString", url}, {"_CFURLStringType", 15}}}}}};
}

void storeApps(Defaults& defaults, const DockItems::Tiles& tiles) {
    // Replaces the whole domain with just the persistent-apps list.
    defaults.store(DockItems::domain, {{"persistent-apps", PlistValue::Array(tiles.begin(), tiles.end())}});
}

TEST(DockItemsTest, NewTilesCarryExactlyTheDockKeysWithLabelAndFolderURL) {
    struct Case {
        std::string path;
        bool isDirectory;
        std::string type, label, url;
    };
    // Folders get directory-tile and everything else file-tile. The URL always gets a trailing
    // slash. The label drops only a final lower-case ".app", so "Work.APP" stays. Space, "#" and
    // the UTF-8 bytes of é are percent-encoded, so é becomes %C3%A9.
    const std::vector<Case> cases = {
        {"/home/u/Applications/qv/Work.app", false, "file-tile", "Work", "file:///home/u/Applications/qv/Work.app/"},
        {"/home/u/site", true, "directory-tile", "site", "file:///home/u/site/"},
        {"/home/u/site/", true, "directory-tile", "site", "file:///home/u/site/"},
        {"/home/u/my.app.folder", false, "file-tile", "my.app.folder", "file:///home/u/my.app.folder/"},
        {"/home/u/Work.APP", false, "file-tile", "Work.APP", "file:///home/u/Work.APP/"},
        {"/home/u/Work 2.app", false, "file-tile", "Work 2", "file:///home/u/Work%202.app/"},
        {"/home/u/Caf\xC3\xA9 #1", true, "directory-tile", "Caf\xC3\xA9 #1", "file:///home/u/Caf%C3%A9%20%231/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto tile = DockItems::tile(c.path, c.isDirectory);
        // A new tile holds exactly tile-type and tile-data, and tile-data holds exactly file-label
        // and file-data.
        EXPECT_EQ(tile.size(), 2u);
        EXPECT_EQ(*tile.at("tile-type").get<std::string>(), c.type);
        EXPECT_EQ(tile.at("tile-data").get<PlistValue::Dictionary>()->size(), 2u);
        EXPECT_EQ(labelOf(tile), c.label);
        EXPECT_EQ(urlOf(tile), c.url);
        const auto& fileData =
            *tile.at("tile-data").get<PlistValue::Dictionary>()->at("file-data").get<PlistValue::Dictionary>();
        EXPECT_EQ(fileData.size(), 2u);
        EXPECT_EQ(fileData.at("_CFURLStringType"), PlistValue(15));
        // What is written reads back as the path.
        std::string expected = c.path;
        // The path read back never ends in a slash, so the expected value drops it.
        if (expected.ends_with('/')) expected.pop_back();
        EXPECT_EQ(DockItems::path(tile), expected);
    }
}

TEST(DockItemsTest, TilesWithoutAFileURLHaveNoPath) {
    EXPECT_EQ(DockItems::path(dockTile("file:///a/b/")), "/a/b");
    // File URLs with an empty host or "localhost" give a path. A bad percent escape, another
    // scheme, missing file-data or a tile-data of the wrong type give none.
    EXPECT_EQ(DockItems::path(dockTile("file://localhost/a/b")), "/a/b");
    EXPECT_EQ(DockItems::path(dockTile("not a url")), std::nullopt);
    EXPECT_EQ(DockItems::path(dockTile("file:///a/%zz/")), std::nullopt);
    EXPECT_EQ(DockItems::path(dockTile("https://example.com/a/")), std::nullopt);
    EXPECT_EQ(DockItems::path({{"tile-type", "file-tile"}, {"tile-data", PlistValue::Dictionary{}}}), std::nullopt);
    EXPECT_EQ(DockItems::path({{"tile-data", "file:///a/"}}), std::nullopt);
}

TEST(DockItemsTest, ReplacingRepointsEveryTileOfThePathAndLeavesTheRest) {
    const DockItems::Tiles list = {dockTile("file:///h/Work.app/"), dockTile("not a url"),
                                   dockTile("file:///h/Other.app/"), dockTile("file:///h/Work.app/")};
    // The old path matches with or without a trailing slash.
    for (const std::string old : {"/h/Work.app", "/h/Work.app/"}) {
        SCOPED_TRACE(old);
        // Every matching tile, here the first and the last, is swapped for a freshly built tile,
        // losing GUID and other keys. Tiles with no path or another path stay exactly as they
        // were.
        const auto replaced = DockItems::replacingPath(old, "/h/Home.app", list, false);
        ASSERT_TRUE(replaced);
        ASSERT_EQ(replaced->size(), 4u);
        EXPECT_EQ((*replaced)[0], DockItems::tile("/h/Home.app", false));
        EXPECT_EQ(labelOf((*replaced)[0]), "Home");
        EXPECT_EQ((*replaced)[1], list[1]);
        EXPECT_EQ((*replaced)[2], list[2]);
        EXPECT_EQ((*replaced)[3], DockItems::tile("/h/Home.app", false));
    }
    // When nothing matches, nullopt tells the caller there is nothing to write.
    EXPECT_EQ(DockItems::replacingPath("/h/Missing.app", "/h/Home.app", list, false), std::nullopt);
}

TEST(DockItemsTest, RemovingDropsAllTilesOfThePathAndKeepsMalformedOnes) {
    CountingDefaults defaults;
    const DockItems::Tiles list = {dockTile("file:///h/site/"), dockTile("not a url"), dockTile("file:///h/site/"),
                                   dockTile("file:///h/other/")};
    storeApps(defaults, list);
    // Reset so that only the stores made by remove are counted.
    defaults.stores = 0;

    // Both site tiles go and the malformed tile stays, all in one store.
    EXPECT_TRUE(DockItems::remove(defaults, "/h/site/", false));
    EXPECT_EQ(DockItems::tiles(defaults, false), (DockItems::Tiles{list[1], list[3]}));
    EXPECT_EQ(defaults.stores, 1);

    // Nothing of the path left: no write at all.
    EXPECT_FALSE(DockItems::remove(defaults, "/h/site", false));
    // True selects the others list, which is empty here, so /h/other in the apps list is left
    // alone.
    EXPECT_FALSE(DockItems::remove(defaults, "/h/other", true));
    EXPECT_EQ(defaults.stores, 1);
}

TEST(DockItemsTest, FailedStoresAreWriteFailedAndRemoveAnswersFalse) {
    MemoryDefaults defaults;
    storeApps(defaults, {dockTile("file:///h/site/")});
    // Every store now fails, and write reports this as a DockError.
    defaults.failStores = true;
    try {
        DockItems::write(defaults, {}, false);
        FAIL() << "no error";
    } catch (const DockItems::DockError& error) {
        EXPECT_EQ(error.errorCase(), DockItems::DockError::Case::writeFailed);
        EXPECT_STREQ(error.what(), "The Dock settings could not be written.");
    }
    // remove reports the failed store as false instead of throwing, and the stored list keeps its
    // tile.
    EXPECT_FALSE(DockItems::remove(defaults, "/h/site", false));
    EXPECT_EQ(DockItems::tiles(defaults, false).size(), 1u);
}

TEST(DockItemsTest, AddingAppendsOnceToTheListOfItsKind) {
    CountingDefaults defaults;
    // Apps go into the apps list and folders into the others list. A path already present, with or
    // without a trailing slash, is not added again and causes no store, so four calls make two
    // stores.
    EXPECT_TRUE(DockItems::add(defaults, "/h/Work.app", false));
    EXPECT_TRUE(DockItems::add(defaults, "/h/site", true));
    EXPECT_FALSE(DockItems::add(defaults, "/h/site/", true));
    EXPECT_FALSE(DockItems::add(defaults, "/h/Work.app/", false));
    EXPECT_EQ(defaults.stores, 2);
    EXPECT_EQ(DockItems::tiles(defaults, false), (DockItems::Tiles{DockItems::tile("/h/Work.app", false)}));
    EXPECT_EQ(DockItems::tiles(defaults, true), (DockItems::Tiles{DockItems::tile("/h/site", true)}));
}

TEST(DockItemsTest, MalformedListsReadAsEmptyOrWithoutTheirStrayEntries) {
    MemoryDefaults defaults;
    // A list that is not an array reads as empty, and entries of an array that are not
    // dictionaries are skipped.
    defaults.store(DockItems::domain, {{"persistent-apps", "text"},
                                       {"persistent-others", PlistValue::Array{"text", dockTile("file:///a/")}}});
    EXPECT_TRUE(DockItems::tiles(defaults, false).empty());
    EXPECT_EQ(DockItems::tiles(defaults, true), (DockItems::Tiles{dockTile("file:///a/")}));
}

TEST(DockItemsTest, ListsLiveInTheDockDomainFileAndKeepTheOtherKeys) {
    test::TempHome home;
    PlistDefaults defaults(home.path());
    defaults.store(DockItems::domain, {{"autohide", true}});
    // write changes only the list key, so the autohide value stored earlier is still there after a
    // fresh reread from disk.
    DockItems::write(defaults, {dockTile("file:///a/")}, false);

    PlistDefaults reread(home.path());
    const auto values = reread.load("com.apple.dock");
    EXPECT_EQ(values.at("autohide"), PlistValue(true));
    EXPECT_EQ(DockItems::tiles(reread, false), (DockItems::Tiles{dockTile("file:///a/")}));
    // The domain maps to Library/Preferences/<domain>.plist under the given home folder.
    EXPECT_EQ(defaults.fileFor(DockItems::domain), home / "Library/Preferences/com.apple.dock.plist");
}

}  // namespace
}  // namespace qv
