/*
 * Tests the scan for installed app bundles. It covers which folders are searched and which bundles
 * are kept or rejected by their Info.plist. It also covers how display names are chosen and
 * sorted, and how a cache keyed by bundle path and a folder stamp spares rereading bundles.
 * writeApp builds bundles inside a TempHome. The fixture skips when /Applications exists, because
 * the scan always includes that folder and its apps would change the results. A cache built from
 * an Entries map does not persist. One built on MemoryDefaults keeps its entries under
 * "AppScanCache" for later Cache instances.
 */
#include "core/store/InstalledApps.h"

#include "platform/bundle/PropertyList.h"
#include "platform/defaults/MemoryDefaults.h"
#include "support/TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

namespace qv {
namespace {
namespace fs = std::filesystem;
using InstalledApps::InstalledApp;

// An app bundle below the home with an Info.plist and an executable.
std::string writeApp(const test::TempHome& home, const std::string& relative, PlistValue::Dictionary info,
                     bool sandboxed = false) {
    // A missing CFBundleExecutable defaults to "run", so plainInfo bundles get a real executable.
    // An explicit empty value is kept, and then no executable file is written.
    if (!info.contains("CFBundleExecutable")) info["CFBundleExecutable"] = "run";
    home.write(relative + "/Contents/Info.plist", PropertyList::toXml(info));
    // get<std::string> gives null when the value is not a string, which also skips the executable
    // file.
    if (const auto* executable = info["CFBundleExecutable"].get<std::string>(); executable && !executable->empty()) {
        const std::string path = home.write(relative + "/Contents/MacOS/" + *executable, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
    }
    if (sandboxed) {
        // Sandboxing is declared only in an entitlements.plist under Resources, and such bundles
        // are expected to be left out of the scan.
        home.write(relative + "/Contents/Resources/entitlements.plist",
                   PropertyList::toXml(PlistValue::Dictionary{{"com.apple.security.app-sandbox", true}}));
    }
    return home / relative;
}

PlistValue::Dictionary plainInfo(const std::string& id, const std::string& name) {
    return {{"CFBundleIdentifier", id}, {"CFBundleName", name}};
}

std::vector<std::string> namesOf(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app.name);
    return names;
}

class InstalledAppsTest : public testing::Test {
protected:
    void SetUp() override {
        // folders() always lists /Applications first, so any real apps there would leak into these
        // tests.
        if (fs::exists("/Applications")) GTEST_SKIP() << "/Applications exists here and would add its apps";
    }
    test::TempHome home;
};

TEST_F(InstalledAppsTest, FindsAppsOneFolderDeepButNotInHiddenOrDockFolders) {
    // Only the home's Applications folder and its direct subfolders are searched. Deep.app two
    // levels down is not found. Folders starting with a dot are skipped, and so is the qv folder.
    // A symlinked bundle is followed.
    writeApp(home, "Applications/Top.app", plainInfo("com.example.top", "Top"));
    writeApp(home, "Applications/Utilities/Sub.app", plainInfo("com.example.sub", "Sub"));
    writeApp(home, "Applications/Vendor/Deeper/Deep.app", plainInfo("com.example.deep", "Deep"));
    writeApp(home, "Applications/.hidden/Hidden.app", plainInfo("com.example.hidden", "Hidden"));
    writeApp(home, "Applications/qv/Dock.app", plainInfo("com.example.dock", "Dock"));
    writeApp(home, "elsewhere/Linked.app", plainInfo("com.example.linked", "Linked"));
    fs::create_directory_symlink(home / "elsewhere/Linked.app", home / "Applications/Link.app");

    const auto folders = InstalledApps::folders(home.path());
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(folders[0], "/Applications");
    EXPECT_EQ(folders[1], home / "Applications");
    // Subfolders after the first two entries come in no fixed order, so they are compared as a
    // set.
    EXPECT_EQ(std::set<std::string>(folders.begin() + 2, folders.end()),
              (std::set<std::string>{home / "Applications/Utilities", home / "Applications/Vendor"}));
    // A cache built from an empty map starts cold and writes nothing anywhere.
    InstalledApps::Cache cache(InstalledApps::Cache::Entries{});
    const auto apps = InstalledApps::scan(home.path(), cache);
    // Linked.app is found only through the link, because "elsewhere" is not searched. Its
    // bundlePath is the link's path, while its name and identifier come from the target's
    // Info.plist.
    EXPECT_EQ(namesOf(apps), (std::vector<std::string>{"Linked", "Sub", "Top"}));
    EXPECT_EQ(apps[0].bundlePath, home / "Applications/Link.app");
    EXPECT_EQ(apps[0].bundleID, "com.example.linked");
}

TEST_F(InstalledAppsTest, MissingApplicationsFolderGivesNothing) {
    InstalledApps::Cache cache(InstalledApps::Cache::Entries{});
    EXPECT_TRUE(InstalledApps::scan(home.path(), cache).empty());
    // Both top folders are listed even when neither exists.
    EXPECT_EQ(InstalledApps::folders(home.path()), (std::vector<std::string>{"/Applications", home / "Applications"}));
}

TEST_F(InstalledAppsTest, BundlesThatCannotRunInASessionAreLeftOut) {
    // Every bundle here has an executable file, yet its Info.plist rules it out. Reasons include a
    // missing or empty identifier, launcher markers or reserved identifiers, browser app-shim
    // keys, the app_mode_loader executable, a template app, a web app identifier, an empty
    // executable name, and an agent or background-only flag.
    const std::vector<std::pair<std::string, PlistValue::Dictionary>> rejected = {
        {"NoId", {{"CFBundleName", "x"}}},
        {"EmptyId", {{"CFBundleIdentifier", ""}}},
        {"Launcher", {{"CFBundleIdentifier", "com.example.l"}, {"QVLauncherID", "abc"}}},
        {"LauncherId", {{"CFBundleIdentifier", "de.marlowen.qv.launcher.abc"}}},
        {"DebugLauncher", {{"CFBundleIdentifier", "de.marlowen.qv.debug.launcher.abc"}}},
        {"Self", {{"CFBundleIdentifier", "de.marlowen.workshop.qv.debug"}}},
        {"Shim1", {{"CFBundleIdentifier", "com.example.s1"}, {"CrAppModeShortcutID", "x"}}},
        {"Shim2", {{"CFBundleIdentifier", "com.example.s2"}, {"CrBundleIdentifier", "x"}}},
        {"Shim3", {{"CFBundleIdentifier", "com.example.s3"}, {"CFBundleExecutable", "app_mode_loader"}}},
        {"Shim4", {{"CFBundleIdentifier", "com.example.s4"}, {"LSTemplateApplication", "TRUE"}}},
        {"Shim5", {{"CFBundleIdentifier", "com.apple.Safari.WebApp.x"}}},
        {"NoExecutable", {{"CFBundleIdentifier", "com.example.ne"}, {"CFBundleExecutable", ""}}},
        {"Agent1", {{"CFBundleIdentifier", "com.example.a1"}, {"LSUIElement", true}}},
        {"Agent2", {{"CFBundleIdentifier", "com.example.a2"}, {"LSUIElement", 1}}},
        {"Agent3", {{"CFBundleIdentifier", "com.example.a3"}, {"LSUIElement", "True"}}},
        {"Background", {{"CFBundleIdentifier", "com.example.bg"}, {"LSBackgroundOnly", "1"}}},
    };
    for (const auto& [name, info] : rejected) writeApp(home, "Applications/" + name + ".app", info);
    // Three more are rejected: a sandboxed bundle, one whose executable was removed, and a folder
    // with no Info.plist. AgentNo is kept because "yes" is not a true flag, and its CFBundleName
    // gives the name "Kept".
    writeApp(home, "Applications/Sandboxed.app", plainInfo("com.example.sb", "Sandboxed"), true);
    writeApp(home, "Applications/Missing.app", plainInfo("com.example.missing", "Missing"));
    fs::remove(home / "Applications/Missing.app/Contents/MacOS/run");
    home.mkdir("Applications/NoPlist.app");
    writeApp(home, "Applications/AgentNo.app",
             {{"CFBundleIdentifier", "com.example.ok"}, {"LSUIElement", "yes"}, {"CFBundleName", "Kept"}});

    InstalledApps::Cache cache(InstalledApps::Cache::Entries{});
    // The 16 listed bundles plus Sandboxed, Missing, NoPlist and AgentNo make one cache entry
    // each, kept or not.
    EXPECT_EQ(namesOf(InstalledApps::scan(home.path(), cache)), std::vector<std::string>{"Kept"});
    // Rejections are remembered as well.
    EXPECT_EQ(cache.entries().size(), rejected.size() + 4);
}

TEST(InstalledAppsHelpersTest, FlagsAndDisplayNames) {
    // isTrue accepts true, any non-zero integer (even -2), and the strings "1", "TRUE" and "true".
    // "yes", the real number 1.0 and an array count as false, as does a null pointer.
    const std::vector<std::pair<PlistValue, bool>> flags = {
        {true, true},   {false, false}, {1, true},      {0, false},   {-2, true},   {"1", true},
        {"TRUE", true}, {"true", true}, {"yes", false}, {"0", false}, {1.0, false}, {PlistValue::Array{}, false},
    };
    for (const auto& [value, expected] : flags) EXPECT_EQ(InstalledApps::isTrue(&value), expected);
    EXPECT_FALSE(InstalledApps::isTrue(nullptr));

    // A display name that is only whitespace counts as missing, so CFBundleName is used. It is
    // returned untrimmed.
    EXPECT_EQ(InstalledApps::displayName({{"CFBundleDisplayName", " \t"}, {"CFBundleName", " Name "}}, "/a/X.app"),
              " Name ");
    EXPECT_EQ(InstalledApps::displayName({{"CFBundleDisplayName", "Shown"}, {"CFBundleName", "N"}}, "/a/X.app"),
              "Shown");
    // With no string name at all (5 is an integer), the bundle's file name without ".app" is used.
    EXPECT_EQ(InstalledApps::displayName({{"CFBundleName", 5}}, "/a/My App.app"), "My App");
}

TEST_F(InstalledAppsTest, NamesSortAsFileBrowsersShowThem) {
    writeApp(home, "Applications/a.app", plainInfo("com.example.a", "app 10"));
    writeApp(home, "Applications/b.app", plainInfo("com.example.b", "App 2"));
    writeApp(home, "Applications/c.app", plainInfo("com.example.c", "Zed"));
    InstalledApps::Cache cache(InstalledApps::Cache::Entries{});
    // Sorting ignores case and compares digit runs as numbers. "App 2" therefore comes before "app
    // 10" because 2 < 10, and both come before "Zed".
    EXPECT_EQ(namesOf(InstalledApps::scan(home.path(), cache)), (std::vector<std::string>{"App 2", "app 10", "Zed"}));
}

TEST_F(InstalledAppsTest, CachedBundlesAreNotReadAgainUntilTheirFolderChanges) {
    auto defaults = std::make_shared<MemoryDefaults>();
    const std::string one = writeApp(home, "Applications/One.app", plainInfo("com.example.one", "One"));
    writeApp(home, "Applications/Two.app", plainInfo("com.example.two", "Two"));
    {
        InstalledApps::Cache cache(defaults);
        EXPECT_TRUE(cache.persists());
        EXPECT_EQ(namesOf(InstalledApps::scan(home.path(), cache)), (std::vector<std::string>{"One", "Two"}));
    }
    // The Info.plist goes away deep inside the bundle; the folder's own stamp stays, so the cached answer holds.
    fs::remove(one + "/Contents/Info.plist");
    // A new Cache on the same defaults loads the first scan's entries. Because One.app's stamp is
    // unchanged, its missing Info.plist is never noticed.
    InstalledApps::Cache reloaded(defaults);
    EXPECT_EQ(namesOf(InstalledApps::scan(home.path(), reloaded)), (std::vector<std::string>{"One", "Two"}));

    // A new modification time of the bundle folder makes the scan read it again.
    const struct timespec times[2] = {{0, UTIME_NOW}, {1234567890, 500000000}};
    // Access time is set to now and modification time to 1234567890.5 seconds.
    ASSERT_EQ(::utimensat(AT_FDCWD, one.c_str(), times, 0), 0);
    // The stamp begins with the modification time in seconds and its fraction, followed by a
    // slash. The first 13 characters are "1234567890.5/".
    EXPECT_EQ(InstalledApps::stamp(one).substr(0, 13), "1234567890.5/");
    // The changed stamp misses the cache, so One.app is read again. It is rejected for lacking an
    // Info.plist, and the rejection is cached as an entry without an app.
    EXPECT_EQ(namesOf(InstalledApps::scan(home.path(), reloaded)), std::vector<std::string>{"Two"});
    EXPECT_FALSE(reloaded.entries().at(one).app.has_value());

    // A deleted app leaves the cache and the user default.
    fs::remove_all(one);
    // A scan drops entries for bundles that are gone and writes the smaller cache back to the
    // defaults. A fresh Cache therefore holds only Two.app.
    InstalledApps::scan(home.path(), reloaded);
    EXPECT_FALSE(InstalledApps::Cache(defaults).entries().contains(one));
    EXPECT_EQ(InstalledApps::Cache(defaults).entries().size(), 1u);
}

TEST_F(InstalledAppsTest, CorruptCacheDataGivesAFullScanAndIsRepaired) {
    auto defaults = std::make_shared<MemoryDefaults>();
    // The stored bytes are not JSON. Building the cache does not fail; it starts empty, so every
    // bundle is read.
    DefaultsDomain::standard(*defaults).set("AppScanCache", PlistValue::Data{"{not json"});
    writeApp(home, "Applications/One.app", plainInfo("com.example.one", "One"));
    InstalledApps::Cache cache(defaults);
    EXPECT_TRUE(cache.entries().empty());
    EXPECT_EQ(InstalledApps::scan(home.path(), cache).size(), 1u);
    const auto data = DefaultsDomain::standard(*defaults).dataFor("AppScanCache");
    ASSERT_TRUE(data.has_value());
    // After the scan the default holds exactly the encoded in-memory entries, replacing the bad
    // data.
    EXPECT_EQ(InstalledApps::Cache::decode(data->bytes), cache.entries());
}

TEST(InstalledAppsCacheTest, EncodingRoundTripsAndRejectsMissingFields) {
    // Each entry maps a bundle path to its stamp and, if the bundle was kept, the app.
    InstalledApps::Cache::Entries entries = {
        {"/A/x.app", {"1.5/96", InstalledApp{"/A/x.app", "com.x", "X"}}},
        {"/A/y.app", {"0.0/0", std::nullopt}},
    };
    const std::string data = InstalledApps::Cache::encode(entries);
    // Encoded entries form one line with no line breaks.
    EXPECT_EQ(data.find('\n'), std::string::npos);
    EXPECT_EQ(InstalledApps::Cache::decode(data), entries);
    // decode gives nothing when an entry lacks its stamp, when an app lacks its identifier and
    // name, or when the top level is not an object.
    EXPECT_FALSE(InstalledApps::Cache::decode(R"({"/a": {"app": {"bundlePath": "/a"}}})"));
    EXPECT_FALSE(InstalledApps::Cache::decode(R"({"/a": {"stamp": "1.0/1", "app": {"bundlePath": "/a"}}})"));
    EXPECT_FALSE(InstalledApps::Cache::decode("[]"));

    InstalledApps::Cache cache(entries);
    EXPECT_FALSE(cache.persists());
    // A lookup hits only when the stored stamp matches exactly. "1.5/97" misses the entry stored
    // under "1.5/96".
    EXPECT_TRUE(cache.entry("/A/x.app", "1.5/96").has_value());
    EXPECT_FALSE(cache.entry("/A/x.app", "1.5/97").has_value());
}

}  // namespace
}  // namespace qv
