/*
 * Exercises how AppCatalog turns a definition into an executable or an app folder. When a command
 * is set, only the command is looked at; otherwise path, bundle identifier, binary and fallback
 * are tried, with an optional wider search for bundles deeper on disk. Each Resolution pairs the
 * answer with a flag that is set when a search was skipped and could still change it. The cached
 * variants keep answers per cacheKey, keep firm answers and redo tentative ones once a search is
 * allowed. CatalogFixture makes the temporary home's apps the only installed ones and clears
 * caches around each test.
 */
#include "core/catalog/AppCatalog.h"

#include "core/catalog/CatalogFixture.h"
#include "platform/apps/BundleFixture.h"

#include <condition_variable>
#include <thread>

namespace qv {
namespace {

using test::makeAppBundle;
using test::writeExecutable;
using Resolution = AppCatalog::Resolution;

// Adds a helper for definitions that name only a bundle identifier.
class ExecutableResolutionTest : public test::CatalogFixture {
protected:
    AppDefinition byBundle(const std::string& id) {
        AppDefinition definition;
        definition.bundle = id;
        return definition;
    }
};

TEST_F(ExecutableResolutionTest, CacheKeyJoinsFiveFieldsWithU0001) {
    AppDefinition definition;
    definition.bundle = "b";
    definition.displayName = "ignored";
    definition.args = std::vector<std::string>{"ignored"};
    // With only bundle set, the key is an empty field, "b" and three empty fields joined by \x01;
    // displayName and args leave no trace in it.
    EXPECT_EQ(AppCatalog::cacheKey(definition), std::string("\x01"
                                                            "b\x01\x01\x01"));
    definition.path = "p";
    definition.command = "c";
    // path fills the first field and command the fifth.
    EXPECT_EQ(AppCatalog::cacheKey(definition), std::string("p\x01"
                                                            "b\x01\x01\x01"
                                                            "c"));
}

TEST_F(ExecutableResolutionTest, AppFolderOfAPath) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/Applications/Xcode.app", "/Applications/Xcode.app"},
        {"/Applications/Xcode.app/Contents/MacOS/Xcode", "/Applications/Xcode.app"},
        {"/a/One.app/Contents/Two.app/x", "/a/One.app"},
        {"/usr/bin/code", std::nullopt},
        {"/a/x.application/y", std::nullopt},
    };
    // The outermost ".app" component decides (One.app, not Two.app), and the suffix must be
    // exactly ".app"; paths without one give nullopt.
    for (const auto& [path, folder] : cases) EXPECT_EQ(AppCatalog::appFolder(path), folder) << path;
}

TEST_F(ExecutableResolutionTest, CommandWinsAndIsTheOnlyFieldLookedAt) {
    makeAppBundle(home / "Applications", "Tool", "com.example.tool");
    AppDefinition definition = byBundle("com.example.tool");
    definition.fallback = home / "Applications/Tool.app/Contents/MacOS/main";
    definition.command = "qv-catalog-test-no-such-command";
    // The bundle and fallback exist, yet a command that cannot be found gives a firm nothing in
    // both modes, since a wider search cannot help a command.
    EXPECT_EQ(AppCatalog::executable(definition, true, home.path()), (Resolution{std::nullopt, false}));
    EXPECT_EQ(AppCatalog::executable(definition, false, home.path()), (Resolution{std::nullopt, false}));
}

TEST_F(ExecutableResolutionTest, BundleIdentifierThroughRegistrySearchAndFallback) {
    const auto editor = makeAppBundle(home / "Applications", "Editor", "com.example.Editor", "EditorMain");
    writeExecutable(editor + "/Contents/MacOS/Electron");
    const auto deep = makeAppBundle(home / "Applications/Vendor", "Deep", "com.example.deep");
    const std::string fallback = home / "opt/deep/run";
    writeExecutable(fallback);

    // Found by identifier (ignoring case); a usable `binary` wins over the bundle's own executable.
    AppDefinition editorDefinition = byBundle("COM.EXAMPLE.EDITOR");
    // The bundle's own executable is the answer, found despite the identifier's different case,
    // and it is firm.
    EXPECT_EQ(AppCatalog::executable(editorDefinition, false, home.path()),
              (Resolution{editor + "/Contents/MacOS/EditorMain", false}));
    editorDefinition.binary = "Contents/MacOS/Electron";
    EXPECT_EQ(AppCatalog::executable(editorDefinition, false, home.path()).value, editor + "/Contents/MacOS/Electron");
    // A binary that is missing inside the bundle falls back to the bundle's executable instead of
    // failing.
    editorDefinition.binary = "Contents/MacOS/Missing";
    EXPECT_EQ(AppCatalog::executable(editorDefinition, false, home.path()).value,
              editor + "/Contents/MacOS/EditorMain");

    // Only the wider search finds a bundle one level down.
    AppDefinition deepDefinition = byBundle("com.example.deep");
    // Without the search the answer is nothing but tentative, because a search could still find
    // the bundle.
    EXPECT_EQ(AppCatalog::executable(deepDefinition, false, home.path()), (Resolution{std::nullopt, true}));
    EXPECT_EQ(AppCatalog::executable(deepDefinition, true, home.path()),
              (Resolution{deep + "/Contents/MacOS/main", false}));

    AppDefinition unknown = byBundle("com.example.unknown");
    // Nothing installed, nothing deeper and no fallback: a firm nothing.
    EXPECT_EQ(AppCatalog::executable(unknown, true, home.path()), (Resolution{std::nullopt, false}));
    unknown.fallback = fallback;
    // The fallback answers either way, but stays tentative until a search has ruled out a bundle.
    EXPECT_EQ(AppCatalog::executable(unknown, false, home.path()), (Resolution{fallback, true}));
    EXPECT_EQ(AppCatalog::executable(unknown, true, home.path()), (Resolution{fallback, false}));
    unknown.fallback = editor + "/Contents/Resources/not-executable";
    // A fallback that is no executable still leads, through its app folder, to that bundle's own
    // executable.
    EXPECT_EQ(AppCatalog::executable(unknown, true, home.path()).value, editor + "/Contents/MacOS/EditorMain");
}

TEST_F(ExecutableResolutionTest, PathInsideABundleAndPathsThatFallThrough) {
    const auto app = makeAppBundle(home / "Applications", "X", "com.example.x");
    home.write("Applications/X.app/Contents/Resources/tool", "data");
    AppDefinition definition;
    definition.path = app + "/Contents/Resources/tool";
    // The path names a plain data file inside X.app; its app folder's executable is returned
    // instead.
    EXPECT_EQ(AppCatalog::executable(definition, false, home.path()),
              (Resolution{app + "/Contents/MacOS/main", false}));

    // A plain folder is no executable and has no app folder: the bundle identifier answers.
    definition.path = home.mkdir("plain-folder");
    definition.bundle = "com.example.x";
    EXPECT_EQ(AppCatalog::executable(definition, false, home.path()).value, app + "/Contents/MacOS/main");

    // A bundle without Info.plist, or with a corrupt one, yields nothing.
    home.mkdir("Broken.app/Contents/MacOS");
    home.write("Corrupt.app/Contents/Info.plist", "\x01\x02 not a plist");
    for (const char* name : {"Broken.app", "Corrupt.app"}) {
        AppDefinition broken;
        broken.path = home / name;
        EXPECT_EQ(AppCatalog::executable(broken, true, home.path()), (Resolution{std::nullopt, false})) << name;
        // bundleExecutable itself gives nothing for both folders.
        EXPECT_FALSE(AppCatalog::bundleExecutable(home / name)) << name;
    }
}

TEST_F(ExecutableResolutionTest, DesktopEntriesAnswerForTheirId) {
    const std::string program = home / "opt/term/bin/term";
    writeExecutable(program);
    home.write("share/applications/org.example.Term.desktop",
               "[Desktop Entry]\nType=Application\nName=Term\nExec=\"" + program + "\" --window\n");
    // The quoted program from the Exec line is taken and its "--window" argument left out.
    EXPECT_EQ(AppCatalog::executable(byBundle("org.example.Term"), false, home.path()), (Resolution{program, false}));
    // An entry whose program is missing does not end the resolution.
    home.write("share/applications/org.example.Gone.desktop", "[Desktop Entry]\nType=Application\nExec=/nonexistent\n");
    AppDefinition gone = byBundle("org.example.Gone");
    gone.fallback = program;
    EXPECT_EQ(AppCatalog::executable(gone, false, home.path()), (Resolution{program, false}));
}

TEST_F(ExecutableResolutionTest, AppBundleNeedsNoExecutable) {
    const auto app = makeAppBundle(home / "Applications", "Shown", "com.example.shown");
    const auto deep = makeAppBundle(home / "Applications/Sub", "Deep", "com.example.deep");
    AppDefinition definition;
    definition.path = "/nowhere/Some.app/Contents/MacOS/x";
    // The app folder of a path is returned without checking that it exists.
    EXPECT_EQ(AppCatalog::appBundle(definition, false), (Resolution{"/nowhere/Some.app", false}));
    EXPECT_EQ(AppCatalog::appBundle(byBundle("com.example.shown"), false), (Resolution{app, false}));
    EXPECT_EQ(AppCatalog::appBundle(byBundle("com.example.deep"), false), (Resolution{std::nullopt, true}));
    EXPECT_EQ(AppCatalog::appBundle(byBundle("com.example.deep"), true), (Resolution{deep, false}));
    AppDefinition withFallback = byBundle("com.example.none");
    withFallback.fallback = "/Applications/Claude.app/Contents/MacOS/Claude";
    // A fallback inside a bundle yields that bundle's folder, tentative until a search has run.
    EXPECT_EQ(AppCatalog::appBundle(withFallback, false), (Resolution{"/Applications/Claude.app", true}));
    EXPECT_EQ(AppCatalog::appBundle(withFallback, true), (Resolution{"/Applications/Claude.app", false}));
    withFallback.fallback = "/usr/bin/claude";
    // A fallback outside any bundle yields nothing, and without a search that nothing stays
    // tentative.
    EXPECT_EQ(AppCatalog::appBundle(withFallback, false), (Resolution{std::nullopt, true}));
    EXPECT_EQ(AppCatalog::appBundle(AppDefinition{}, false), (Resolution{std::nullopt, false}));
}

TEST_F(ExecutableResolutionTest, CachedLookupKeepsFirmAnswersAndImprovesTentativeOnes) {
    const std::string fallback = home / "fallback/run";
    writeExecutable(fallback);
    AppDefinition definition = byBundle("com.example.late");
    definition.fallback = fallback;

    // Without search: (fallback, tentative). With search: resolved again, the bundle is found one level down.
    EXPECT_EQ(AppCatalog::cachedExecutable(definition, false, home.path()), fallback);
    const auto late = makeAppBundle(home / "Applications/Later", "Late", "com.example.late");
    // The bundle now exists one level down, but a lookup without search reuses the cached
    // tentative fallback.
    EXPECT_EQ(AppCatalog::cachedExecutable(definition, false, home.path()), fallback);
    // A lookup with search re-resolves, finds the new bundle and stores that answer as firm.
    EXPECT_EQ(AppCatalog::cachedExecutable(definition, true, home.path()), late + "/Contents/MacOS/main");
    // The firm answer now serves lookups of either kind, even after the app is gone.
    std::filesystem::remove_all(late);
    EXPECT_EQ(AppCatalog::cachedExecutable(definition, false, home.path()), late + "/Contents/MacOS/main");
    EXPECT_EQ(AppCatalog::cachedExecutable(definition, true, home.path()), late + "/Contents/MacOS/main");

    // A search that finds nothing is a firm "nothing".
    const AppDefinition missing = byBundle("com.example.missing");
    EXPECT_FALSE(AppCatalog::cachedExecutable(missing, true, home.path()));
    makeAppBundle(home / "Applications", "Missing", "com.example.missing");
    // Installing the bundle afterwards does not change the cached firm nothing.
    EXPECT_FALSE(AppCatalog::cachedExecutable(missing, true, home.path()));
    AppCatalog::resetCaches();
    // Only after resetCaches does a fresh lookup find the bundle, which sits directly in
    // Applications.
    EXPECT_TRUE(AppCatalog::cachedExecutable(missing, false, home.path()));
}

// A registry whose first quick lookup waits until released; later lookups answer at once. The wider search
// always finds `found`.
class GatedRegistry : public AppRegistry {
public:
    explicit GatedRegistry(std::string found) : found_(std::move(found)) {}
    // Every call returns nothing. The first marks the gate used, wakes waitUntilHeld, then blocks
    // until release() is called.
    std::optional<InstalledApp> lookup(const std::string&) const override {
        std::unique_lock lock(mutex_);
        if (gateUsed_) return std::nullopt;
        gateUsed_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return std::nullopt;
    }
    // Ignores the identifier and returns found_, so only a search-enabled resolution can find the
    // app.
    std::optional<std::string> search(const std::string&) const override { return found_; }
    // Blocks until the first lookup has entered the gate.
    void waitUntilHeld() const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return gateUsed_; });
    }
    void release() const {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::string found_;
    // The state is mutable because the overridden lookups are const.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool gateUsed_ = false;
    mutable bool released_ = false;
};

TEST_F(ExecutableResolutionTest, ATentativeAnswerNeverReplacesAFirmOneStoredMeanwhile) {
    const auto app = makeAppBundle(home / "Elsewhere", "Found", "com.example.race");
    auto registry = std::make_shared<GatedRegistry>(app);
    AppRegistry::install(registry);
    const AppDefinition definition = byBundle("com.example.race");

    // A lookup without search starts first and is held; a lookup with search stores a firm answer meanwhile.
    std::optional<std::string> tentative;
    // The quick lookup blocks inside the registry's first lookup and holds its tentative result
    // unstored.
    std::thread quick([&] { tentative = AppCatalog::cachedAppBundle(definition, false); });
    registry->waitUntilHeld();
    // The gate is already used, so this lookup returns at once, the search finds the app and a
    // firm answer is stored.
    EXPECT_EQ(AppCatalog::cachedAppBundle(definition, true), app);
    registry->release();
    quick.join();
    // The held lookup still returns its own tentative nothing.
    EXPECT_FALSE(tentative);
    // The cache keeps the firm answer: the tentative result was not written over it.
    EXPECT_EQ(AppCatalog::cachedAppBundle(definition, false), app);
}

TEST_F(ExecutableResolutionTest, DefinitionForAnAppPickedFromDisk) {
    const auto withID = makeAppBundle(home / "Apps", "Visual Studio Code", "com.microsoft.VSCode", "Electron");
    // The mode key is the slug of the bundle's name.
    const auto picked = AppCatalog::definition(withID);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->first, "visual-studio-code");
    AppDefinition expected;
    expected.displayName = "Visual Studio Code";
    expected.bundle = "com.microsoft.VSCode";
    // With an identifier the definition uses bundle plus a fallback to the executable, and sets no
    // path.
    expected.fallback = withID + "/Contents/MacOS/Electron";
    EXPECT_EQ(picked->second, expected);

    const auto withoutID = makeAppBundle(home / "Apps", "Plain Tool", "");
    // Rewrites the plist with no identifier and a display name that differs from the folder name.
    test::writeInfoPlist(withoutID, {{"CFBundleExecutable", "main"}, {"CFBundleDisplayName", "Shown Name"}});
    const auto plain = AppCatalog::definition(withoutID);
    ASSERT_TRUE(plain);
    // The slug comes from the display name, not from the folder's "Plain Tool".
    EXPECT_EQ(plain->first, "shown-name");
    EXPECT_EQ(plain->second.path, withoutID + "/Contents/MacOS/main");
    EXPECT_FALSE(plain->second.bundle);
    EXPECT_FALSE(plain->second.fallback);

    std::filesystem::remove(withID + "/Contents/MacOS/Electron");
    // Without its executable the bundle yields no definition; neither do a non-bundle folder nor a
    // missing path.
    EXPECT_FALSE(AppCatalog::definition(withID));
    EXPECT_FALSE(AppCatalog::definition(home.mkdir("NotABundle")));
    EXPECT_FALSE(AppCatalog::definition(home / "Missing.app"));
}

TEST_F(ExecutableResolutionTest, ModeSlugs) {
    const std::pair<const char*, const char*> cases[] = {
        {"Visual Studio Code", "visual-studio-code"},
        {"--My  App--", "my-app"},
        {" .,;!? ", "app"},
        {"", "app"},
        {"My Tool.sh", "my-tool-sh"},
        {"Café Über", "café-über"},
        {"日本語 App2", "日本語-app2"},
        {"Claude", "claude"},
    };
    // Letters are lower-cased (non-ASCII ones too), runs of other characters collapse to one
    // hyphen, ends are trimmed, and an empty result becomes "app".
    for (const auto& [name, slug] : cases) EXPECT_EQ(AppCatalog::modeSlug(name), slug) << name;
}

}  // namespace
}  // namespace qv
