/*
 * Tests StoreMigration, which brings an older store up to format 2. It imports launchers kept
 * inside Dock bundles, turns legacy workDirs into a workDir plus rule lines, moves rules out of
 * the settings into qvignore, turns terminal-app launchers into term mode and renames logs. It
 * then writes .qv/store-format. Rewriting bundles, the architecture priority and the terminal
 * lookup come in as StoreMigration::Steps, which FakeSteps replaces here. run skips conversion
 * when the format file already reads 2 or more, never throws, and writes the format file only
 * after every conversion has succeeded, so a failed run is tried again next time.
 */
#include "core/store/StoreMigration.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace qv {
namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The timestamps that settings need to decode, spliced into each settings text below.
const std::string dates = R"("createdAt": "2024-05-01T08:00:00Z", "modifiedAt": "2024-05-02T08:00:00Z")";

// Bundle and terminal steps as the bundle writer and the terminal registry provide them: a rewritten
// bundle carries the launcher id; a bundle without an Info.plist cannot be rewritten.
struct FakeSteps {
    // Lets a test tell whether, and how often, a run reached the architecture step.
    int architectureCalls = 0;
    // The three steps in order: bundle rewrite, architecture priority and terminal lookup. The
    // rewrite fails without an Info.plist and otherwise replaces it with one that holds only the
    // launcher id.
    StoreMigration::Steps steps() {
        return {
            [](const std::string& bundle, const std::string& id) {
                const std::string info = bundle + "/Contents/Info.plist";
                if (!fs::exists(info)) throw std::runtime_error("no Info.plist");
                PlistValue::Dictionary values = {{"QVLauncherID", id}};
                std::ofstream(info) << PropertyList::toXml(values);
            },
            [this](const std::vector<Launcher>&) { ++architectureCalls; },
            [](const std::optional<AppDefinition>& definition) -> std::optional<std::string> {
                // Only this one bundle id counts as a terminal app.
                if (definition && definition->bundle && *definition->bundle == "com.example.Terminal") {
                    return "com.example.Terminal";
                }
                return std::nullopt;
            },
        };
    }
};

// Every file below the home with its content, to tell whether a run changed anything.
std::map<std::string, std::string> snapshot(const test::TempHome& home) {
    // Keys are full paths and only regular files count, so two snapshots compare both the set of
    // files and their contents.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (entry.is_regular_file()) files[entry.path().string()] = test::readFile(entry.path().string());
    }
    return files;
}

TEST(StoreMigrationTest, EmptyHomeGetsTheFormatFile) {
    test::TempHome home;
    FakeSteps fake;
    // A missing format file reads as format 0.
    EXPECT_EQ(StoreMigration::currentFormat(home.path()), 0);
    StoreMigration::run(home.path(), fake.steps());
    EXPECT_EQ(test::readFile(home / ".qv/store-format"), "2\n");
    EXPECT_EQ(StoreMigration::currentFormat(home.path()), 2);
    // Migrating an empty store makes no launchers folder.
    EXPECT_FALSE(fs::exists(home / ".qv/launchers"));
}

TEST(StoreMigrationTest, FormatFileDecidesWhetherToMigrate) {
    // Whitespace around a number and a leading '+' are accepted, and anything at 2 or above is
    // left alone. Empty text, letters, 1, negatives, a decimal and bytes that are not digits all
    // trigger migration.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"2", false}, {" 2 ", false}, {"+2", false}, {"2\n", false}, {"7", false},  {"\t+2\r\n", false},
        {"", true},   {"abc", true},  {"1", true},   {"-3", true},   {"2.0", true}, {"\xff", true},
    };
    for (const auto& [text, migrates] : cases) {
        test::TempHome home;
        home.write(".qv/store-format", text);
        home.write(".qv/launchers/id1/launcher.json",
                   R"({"name": "A", "mode": "term", "appArgs": [], "profilePath": "/p", )" + dates + "}");
        FakeSteps fake;
        StoreMigration::run(home.path(), fake.steps());
        // The legacy profilePath key is dropped by conversion, so its absence shows the settings
        // were migrated.
        const bool migrated =
            test::readFile(home / ".qv/launchers/id1/launcher.json").find("profilePath") == std::string::npos;
        EXPECT_EQ(migrated, migrates) << testing::PrintToString(text);
    }
}

TEST(StoreMigrationTest, OldStoreMigratesInOneRunAndASecondRunChangesNothing) {
    test::TempHome home;
    // A launcher kept inside its Dock bundle, with several project folders and a log named after it.
    const std::string bundle = "Applications/qv/My Site.app";
    // This Info.plist has no launcher id, so the bundle counts as a legacy one to import.
    home.write(bundle + "/Contents/Info.plist", PropertyList::toXml(PlistValue::Dictionary{{"CFBundleName", "x"}}));
    home.write(bundle + "/Contents/Resources/launcher.json",
               R"({"name": "My Site", "mode": "code", "appArgs": [], "isolatedProfile": false, "workDirs": [")" +
                   home.path() + R"(/a", ")" + home.path() + R"(/b", "/opt/c"], )" + dates + "}");
    home.write(bundle + "/Contents/Resources/qvignore", "~/.secrets\n");
    home.write("Library/Logs/qv/my-site.log", "session log");
    home.write("Library/Logs/qv/my-site.denied.log", "denied log");
    // A stored launcher whose rules still live in its settings.
    home.write(".qv/launchers/old1/launcher.json",
               R"({"name": "Old", "mode": "term", "appArgs": [], "rules": ["RW: ~/x", ""], )" + dates + "}");
    // A launcher of a terminal app.
    home.write(".qv/launchers/term1/launcher.json",
               R"({"name": "T", "mode": "custom", "appArgs": [], "toolchain": true, )"
               R"("app": {"bundle": "com.example.Terminal"}, )" +
                   dates + "}");

    FakeSteps fake;
    StoreMigration::run(home.path(), fake.steps());

    EXPECT_EQ(test::readFile(home / ".qv/store-format"), "2\n");
    std::optional<Launcher> site;
    for (const auto& launcher : Launcher::loadAll(home.path())) {
        if (launcher.config.name == "My Site") site = launcher;
    }
    ASSERT_TRUE(site.has_value());
    EXPECT_FALSE(site->config.alias.has_value());  // given later, by the alias pass
    // The first work folder becomes the workDir. Next, each other one becomes an RW rule, with the
    // home abbreviated to ~ and /opt/c left as is. The bundle's qvignore lines come after those.
    EXPECT_EQ(site->config.workDir, home / "a");
    EXPECT_EQ(site->config.rules, (Lines{"RW: ~/b", "RW: /opt/c", "~/.secrets"}));
    // The rewritten plist carries the new id, so the bundle is found again by that id.
    EXPECT_EQ(site->bundleURL, home / bundle);
    const std::string settings = test::readFile(Launcher::settingsURL(site->id, home.path()));
    EXPECT_EQ(settings.find("workDirs"), std::string::npos);
    EXPECT_EQ(settings.find("isolatedProfile"), std::string::npos);
    EXPECT_FALSE(fs::exists(home / (bundle + "/Contents/Resources/launcher.json")));
    EXPECT_FALSE(fs::exists(home / (bundle + "/Contents/Resources/qvignore")));
    // The logs were named from the launcher's name and are now named by its id.
    EXPECT_EQ(test::readFile(Launcher::logURL(site->id, home.path())), "session log");
    EXPECT_EQ(test::readFile(Launcher::deniedLogURL(site->id, home.path())), "denied log");

    const auto old = Launcher::load("old1", home.path());
    // Moving the rules to qvignore drops the trailing empty rule, and the settings no longer
    // mention rules.
    EXPECT_EQ(old->config.rules, Lines{"RW: ~/x"});
    EXPECT_EQ(test::readFile(home / ".qv/launchers/old1/launcher.json").find("rules"), std::string::npos);

    const auto term = Launcher::load("term1", home.path());
    // The terminal lookup recognised the app, so the launcher becomes term mode, naming that
    // terminal, and app and toolchain are removed.
    EXPECT_EQ(term->config.mode, "term");
    EXPECT_EQ(term->config.terminal, "com.example.Terminal");
    EXPECT_FALSE(term->config.app.has_value());
    EXPECT_FALSE(term->config.toolchain.has_value());
    EXPECT_EQ(fake.architectureCalls, 1);

    // Convert again, format file aside: nothing is left to change.
    const auto before = snapshot(home);
    fs::remove(home / ".qv/store-format");
    // convertAll returns true when nothing failed; equal snapshots show a second conversion
    // changes no file.
    ASSERT_TRUE(StoreMigration::convertAll(home.path(), fake.steps()));
    home.write(".qv/store-format", "2\n");
    EXPECT_EQ(snapshot(home), before);
    StoreMigration::run(home.path(), fake.steps());
    EXPECT_EQ(fake.architectureCalls, 2);  // the run above did nothing at all
}

TEST(StoreMigrationTest, RunNeverThrowsAndRetriesAfterAFailingStep) {
    test::TempHome home;
    FakeSteps fake;
    auto steps = fake.steps();
    // A step that throws must be caught inside run, which then leaves the format file unwritten.
    steps.terminalBundleID = [](const std::optional<AppDefinition>&) -> std::optional<std::string> {
        throw std::runtime_error("broken");
    };
    home.write(".qv/launchers/id1/launcher.json", R"({"name": "A", "mode": "term", "appArgs": [], )" + dates + "}");
    EXPECT_NO_THROW(StoreMigration::run(home.path(), steps));
    EXPECT_FALSE(fs::exists(home / ".qv/store-format"));
    StoreMigration::run(home.path(), fake.steps());
    EXPECT_EQ(test::readFile(home / ".qv/store-format"), "2\n");

    // The bundles' architecture step does not count.
    fs::remove(home / ".qv/store-format");
    steps = fake.steps();
    // A failing architecture step is caught and still lets the format file be written.
    steps.addArchitecturePriority = [](const std::vector<Launcher>&) { throw std::runtime_error("broken"); };
    StoreMigration::run(home.path(), steps);
    EXPECT_EQ(test::readFile(home / ".qv/store-format"), "2\n");
}

TEST(StoreMigrationTest, LegacyWorkDirsBecomeTheWorkDirAndRuleLines) {
    struct Case {
        std::string home;
        std::optional<std::string> workDir;
        Lines workDirs;
        std::optional<Lines> rules;
        std::optional<std::string> wantWorkDir;
        std::optional<Lines> wantRules;
    };
    // Case two keeps its set workDir, skips the entry equal to it and leaves /y out of the rules.
    // Case three shows that only the whole home folder is abbreviated, not /Users/meow. With no
    // entries, nothing changes. An empty rule list ends up as nullopt. Duplicates of the first
    // entry are dropped, and the home itself stays /h rather than becoming ~.
    const std::vector<Case> cases = {
        {"/Users/u",
         std::nullopt,
         {"/Users/u/a", "/Users/u/b", "/opt/c"},
         Lines{"r"},
         "/Users/u/a",
         Lines{"RW: ~/b", "RW: /opt/c", "r"}},
        {"/h", "/x", {"/y", "/x", "/z"}, std::nullopt, "/x", Lines{"RW: /z"}},
        {"/Users/me",
         std::nullopt,
         {"/Users/me/p", "/Users/meow/p"},
         std::nullopt,
         "/Users/me/p",
         Lines{"RW: /Users/meow/p"}},
        {"/h", std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt},
        {"/h", std::nullopt, {"/only"}, Lines{}, "/only", std::nullopt},
        {"/h", std::nullopt, {"/a", "/a", "/h"}, std::nullopt, "/a", Lines{"RW: /h"}},
    };
    for (const auto& c : cases) {
        LauncherConfig config = test::makeConfig("X");
        config.workDir = c.workDir;
        config.rules = c.rules;
        StoreMigration::applyLegacyWorkDirs(c.workDirs, config, c.home);
        EXPECT_EQ(config.workDir, c.wantWorkDir) << testing::PrintToString(c.workDirs);
        EXPECT_EQ(config.rules, c.wantRules) << testing::PrintToString(c.workDirs);
    }
}

TEST(StoreMigrationTest, SettingsConversionCases) {
    test::TempHome home;
    // profilePath marks p as unconverted, and its qvignore ends with an extra empty line.
    home.write(".qv/launchers/p/launcher.json",
               R"({"name": "P", "mode": "term", "appArgs": [], "profilePath": "/x", )" + dates + "}");
    home.write(".qv/launchers/p/qvignore", "kept\n\n");
    // appArgs is missing, so this settings text cannot be fully decoded.
    const std::string incomplete = R"({"name": "I", "mode": "term", "workDirs": ["/a"], )" + dates + "}";
    home.write(".qv/launchers/i/launcher.json", incomplete);
    home.write(".qv/launchers/n/launcher.json", "not json");

    EXPECT_TRUE(StoreMigration::convertSettings("p", home.path()));
    EXPECT_EQ(test::readFile(home / ".qv/launchers/p/launcher.json").find("profilePath"), std::string::npos);
    // Converting p also rewrites its rule file without the trailing empty line.
    EXPECT_EQ(test::readFile(home / ".qv/launchers/p/qvignore"), "kept\n");
    EXPECT_TRUE(StoreMigration::convertSettings("i", home.path()));
    // Settings that cannot be decoded are left byte for byte, yet the conversion still reports
    // true, as it does for invalid JSON and a missing launcher.
    EXPECT_EQ(test::readFile(home / ".qv/launchers/i/launcher.json"), incomplete);
    EXPECT_TRUE(StoreMigration::convertSettings("n", home.path()));
    EXPECT_TRUE(StoreMigration::convertSettings("missing", home.path()));
}

TEST(StoreMigrationTest, RuleLinesSurviveARuleFileThatCannotBeWritten) {
    test::TempHome home;
    const std::string old =
        R"({"name": "Old", "mode": "term", "appArgs": [], "rules": ["RW: ~/only-here"], )" + dates + "}";
    home.write(".qv/launchers/old1/launcher.json", old);
    // A folder sits where qvignore should be, so the rule file cannot be written.
    home.write(".qv/launchers/old1/qvignore/blocker", "");  // a folder where the rule file goes

    FakeSteps fake;
    StoreMigration::run(home.path(), fake.steps());
    // The settings keep the only copy of the rules, and the next run tries again.
    EXPECT_EQ(test::readFile(home / ".qv/launchers/old1/launcher.json"), old);
    EXPECT_FALSE(fs::exists(home / ".qv/store-format"));

    fs::remove_all(home / ".qv/launchers/old1/qvignore");
    StoreMigration::run(home.path(), fake.steps());
    EXPECT_EQ(test::readFile(home / ".qv/store-format"), "2\n");
    // Once the folder is gone, the next run moves the rules into qvignore and records the format.
    EXPECT_EQ(test::readFile(home / ".qv/launchers/old1/qvignore"), "RW: ~/only-here\n");
}

TEST(StoreMigrationTest, TerminalLauncherKeepsTheTerminalItNames) {
    test::TempHome home;
    // A launcher that already names a terminal keeps that terminal, even though its app is also a
    // terminal app.
    home.write(".qv/launchers/t/launcher.json",
               R"({"name": "T", "mode": "x", "appArgs": [], "terminal": "com.other.Term", )"
               R"("app": {"bundle": "com.example.Terminal"}, )" +
                   dates + "}");
    // The lookup does not know this app, so the settings must stay unchanged while the call still
    // reports true.
    home.write(".qv/launchers/e/launcher.json",
               R"({"name": "E", "mode": "x", "appArgs": [], "app": {"bundle": "com.example.Editor"}, )" + dates + "}");
    const std::string editor = test::readFile(home / ".qv/launchers/e/launcher.json");
    FakeSteps fake;
    EXPECT_TRUE(StoreMigration::convertTerminalApp("t", home.path(), fake.steps()));
    EXPECT_EQ(Launcher::load("t", home.path())->config.terminal, "com.other.Term");
    EXPECT_EQ(Launcher::load("t", home.path())->config.mode, "term");
    EXPECT_TRUE(StoreMigration::convertTerminalApp("e", home.path(), fake.steps()));
    EXPECT_EQ(test::readFile(home / ".qv/launchers/e/launcher.json"), editor);
}

TEST(StoreMigrationTest, BundleImportSkipsCurrentBundlesAndUndoesAFailedOne) {
    test::TempHome home;
    const std::string json = R"({"name": "B", "mode": "term", "appArgs": [], )" + dates + "}";
    test::writeBundle(home, "Applications/qv/Current.app", "cur1");
    home.write("Applications/qv/Current.app/Contents/Resources/launcher.json", json);
    home.write("Applications/qv/Other.App/Contents/Resources/launcher.json", json);
    home.write("Applications/qv/NoPlist.app/Contents/Resources/launcher.json", json);
    home.write("Applications/qv/NoPlist.app/Contents/Resources/qvignore", "r\n");

    FakeSteps fake;
    // Current.app already carries an id and is skipped. Other.App and NoPlist.app import nothing
    // either; NoPlist.app fails at the bundle rewrite.
    StoreMigration::importLegacyBundles(home.path(), fake.steps());
    EXPECT_TRUE(Launcher::loadAll(home.path()).empty());
    // The launchers folder exists but is empty: the failed import's store folder was removed
    // again.
    EXPECT_TRUE(fs::is_empty(home / ".qv/launchers"));
    // The undone import leaves the legacy settings and rules inside the bundle.
    EXPECT_TRUE(fs::exists(home / "Applications/qv/NoPlist.app/Contents/Resources/launcher.json"));
    EXPECT_TRUE(fs::exists(home / "Applications/qv/NoPlist.app/Contents/Resources/qvignore"));
    EXPECT_TRUE(fs::exists(home / "Applications/qv/Current.app/Contents/Resources/launcher.json"));
}

TEST(StoreMigrationTest, LogsAreRenamedOnlyWhenTheNewNameIsFree) {
    test::TempHome home;
    home.write("Library/Logs/qv/my-app.log", "old");
    home.write("Library/Logs/qv/id1.log", "new");
    home.write("Library/Logs/qv/my-app.denied.log", "denied");
    // "My App" maps to the my-app log names. The session log stays because id1.log is already
    // taken, while the denied log moves because its new name is free.
    StoreMigration::renameLegacyLogs("My App", "id1", home.path());
    EXPECT_EQ(test::readFile(home / "Library/Logs/qv/my-app.log"), "old");
    EXPECT_EQ(test::readFile(home / "Library/Logs/qv/id1.log"), "new");
    EXPECT_EQ(test::readFile(home / "Library/Logs/qv/id1.denied.log"), "denied");
    EXPECT_FALSE(fs::exists(home / "Library/Logs/qv/my-app.denied.log"));
}

TEST(StoreMigrationTest, LegacyFieldsNeedAListOfTexts) {
    // workDirs is taken only as an array made up entirely of strings; anything else leaves it
    // unset. Text that is not JSON gives no fields at all.
    EXPECT_EQ(StoreMigration::legacyFields(R"({"workDirs": ["/a", "/b"]})")->workDirs, (Lines{"/a", "/b"}));
    EXPECT_FALSE(StoreMigration::legacyFields(R"({"workDirs": ["/a", 1]})")->workDirs.has_value());
    EXPECT_FALSE(StoreMigration::legacyFields(R"({"workDirs": "/a"})")->workDirs.has_value());
    EXPECT_FALSE(StoreMigration::legacyFields("nope").has_value());
}

}  // namespace
}  // namespace qv
