/*
 * Tests how IconCache finds icons: from the icon file an app bundle's Info.plist names, from
 * desktop entries and themes under the XDG data folders, from theme fallbacks for bundles without
 * an icon file and for terminals, and from a process-wide cache keyed by name and size. The
 * fixture points the XDG variables and a LocalAppRegistry at a scratch home. It clears the
 * AppCatalog and IconCache caches both before and after each test, so no answer carries over
 * between tests. BundleIcons is checked to give an ICNS with a badge over the terminal icon, and
 * installed launcher bundles to carry that file.
 */
#include "imaging/IconCache.h"

#include "core/catalog/AppCatalog.h"
#include "core/store/LauncherBundle.h"
#include "imaging/BundleIcons.h"
#include "platform/apps/AppRegistry.h"
#include "platform/bundle/PropertyList.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

#include <QBuffer>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

namespace fs = std::filesystem;

// A solid square, so one centre pixel tells which source an icon came from.
QImage filled(int size, QRgb colour) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Creates the folders first, since saving an image does not create them.
void savePng(const QImage& image, const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
}

QRgb centreOf(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); }

// Icon themes and desktop entries in a scratch folder, with the XDG variables pointing there for the test.
class IconCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_DIRS", (scratch / "share").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
        // Bundles are looked for under Applications and desktop entries under share/applications
        // in the scratch home.
        AppRegistry::install(std::make_shared<LocalAppRegistry>(
            LocalAppRegistry::Roots{{scratch / "Applications"}, {scratch / "share/applications"}}));
        AppCatalog::resetCaches();
        // Cached icons from an earlier test would otherwise answer before any lookup.
        IconCache::cache().clear();
    }
    void TearDown() override {
        // Removes the registry; the icon maker is cleared because BundleIcons::install in one test
        // sets it.
        AppRegistry::install(nullptr);
        LauncherBundle::setIconMaker(nullptr);
        AppCatalog::resetCaches();
        IconCache::cache().clear();
    }

    // An app bundle whose Info.plist names its icon file in Contents/Resources.
    std::string writeApp(const std::string& name, const std::string& iconFile, const QByteArray& iconBytes) {
        // Info.plist names the icon "Icon" without an extension, yet the file written as Icon.icns
        // or Icon.png is found.
        scratch.write("Applications/" + name + ".app/Contents/Info.plist",
                      PropertyList::toXml(PlistValue::Dictionary{{"CFBundleIconFile", "Icon"}}));
        scratch.write("Applications/" + name + ".app/Contents/Resources/" + iconFile, iconBytes.toStdString());
        return scratch / ("Applications/" + name + ".app");
    }

    test::TempHome scratch;

private:
    test::ScopedEnv dataDirs_{"XDG_DATA_DIRS"};
    test::ScopedEnv dataHome_{"XDG_DATA_HOME"};
};

// Encodes the image as PNG in memory, to be written as a bundle's icon file.
QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(IconCacheTest, AppIconComesFromTheBundlesIconFile) {
    AppDefinition fromIcns;
    fromIcns.path = writeApp("Editor", "Icon.icns", *IconCache::icnsData(filled(1024, qRgba(10, 20, 200, 255))));
    AppDefinition fromPng;
    // The path points at the executable inside the bundle, and the bundle's icon is still found
    // from it.
    fromPng.path =
        writeApp("Viewer", "Icon.png", pngBytes(filled(64, qRgba(200, 20, 10, 255)))) + "/Contents/MacOS/viewer";
    const AppTable apps = {{"editor", fromIcns}, {"viewer", fromPng}};

    const QImage editor = IconCache::appIcon("editor", apps, false);
    EXPECT_EQ(editor.size(), QSize(1024, 1024));
    EXPECT_EQ(qBlue(centreOf(editor)), 200);
    const QImage viewer = IconCache::appIcon("viewer", apps, false);
    EXPECT_EQ(viewer.size(), QSize(64, 64));
    EXPECT_EQ(qRed(centreOf(viewer)), 200);
    // An unknown app gives a null image even with the third argument set to true.
    EXPECT_TRUE(IconCache::appIcon("missing", apps, true).isNull());
}

TEST_F(IconCacheTest, DesktopEntriesAndTerminalsUseTheLargestThemeIcon) {
    // The action section's Icon=other must not be used; only the entry's own icon name counts.
    scratch.write("share/applications/org.example.Notes.desktop",
                  "[Desktop Entry]\nType=Application\nName=Notes\nExec=/bin/true\nIcon=org.example.notes\n"
                  "[Desktop Action New]\nIcon=other\n");
    savePng(filled(48, qRgba(1, 1, 1, 255)), scratch / "share/icons/hicolor/48x48/apps/org.example.notes.png");
    savePng(filled(128, qRgba(2, 2, 2, 255)), scratch / "share/icons/hicolor/128x128/apps/org.example.notes.png");
    savePng(filled(32, qRgba(3, 3, 3, 255)), scratch / "share/icons/Adwaita/32x32/apps/utilities-terminal.png");
    // The 48x48@2 folder holds a 96-pixel image, and it is chosen over the 32-pixel one, so the
    // largest image wins rather than the folder name.
    savePng(filled(96, qRgba(4, 4, 4, 255)), scratch / "share/icons/Adwaita/48x48@2/apps/utilities-terminal.png");
    AppDefinition notes;
    notes.bundle = "org.example.Notes";
    const AppTable apps = {{"notes", notes}};

    EXPECT_EQ(IconCache::appIcon("notes", apps, false).size(), QSize(128, 128));
    // Even with an empty table, "term" gets the theme's utilities-terminal icon.
    const QImage terminal = IconCache::appIcon("term", {}, false);
    EXPECT_EQ(terminal.size(), QSize(96, 96));
    EXPECT_EQ(qRed(centreOf(terminal)), 4);
}

TEST_F(IconCacheTest, BundlesWithoutIconFileGetTheThemesProgramIcon) {
    // Theme's program icon, used when Info.plist names no icon file.
    savePng(filled(64, qRgba(7, 7, 7, 255)), scratch / "share/icons/hicolor/64x64/apps/application-x-executable.png");
    scratch.write("Applications/Plain.app/Contents/Info.plist", PropertyList::toXml(PlistValue::Dictionary{}));
    AppDefinition plain;
    plain.path = scratch / "Applications/Plain.app";
    EXPECT_EQ(qRed(centreOf(IconCache::appIcon("plain", {{"plain", plain}}, false))), 7);
}

TEST_F(IconCacheTest, OnlyTheBundleIconRunsTheSlowSearch) {
    // Below a subfolder, only the slower search finds the app.
    scratch.write("Applications/More/Deep.app/Contents/Info.plist",
                  PropertyList::toXml(PlistValue::Dictionary{{"CFBundleIdentifier", "org.example.Deep"},
                                                             {"CFBundleIconFile", "Icon.png"}}));
    savePng(filled(32, qRgba(9, 9, 9, 255)), scratch / "Applications/More/Deep.app/Contents/Resources/Icon.png");
    AppDefinition deep;
    deep.bundle = "org.example.Deep";
    const AppTable apps = {{"deep", deep}};

    // icon() does not run the slower search and gives null, while appIcon with true finds the
    // nested bundle.
    EXPECT_TRUE(IconCache::icon("deep", apps, 16).isNull());
    EXPECT_EQ(qRed(centreOf(IconCache::appIcon("deep", apps, true))), 9);
    // The views keep their first answer for the process.
    EXPECT_TRUE(IconCache::icon("deep", apps, 16).isNull());
}

TEST_F(IconCacheTest, ModeIconsAreSizedAndKeptForTheProcess) {
    AppDefinition editor;
    editor.path = writeApp("Editor", "Icon.png", pngBytes(filled(256, qRgba(10, 200, 20, 255))));
    const AppTable apps = {{"editor", editor}};

    EXPECT_EQ(IconCache::icon("editor", apps, 16).size(), QSize(16, 16));
    EXPECT_EQ(IconCache::icon("editor", apps, 32).size(), QSize(32, 32));
    EXPECT_TRUE(IconCache::icon("missing", apps, 16).isNull());
    // Three entries: editor at 16 and 32, and missing at 16, so null answers are cached too, keyed
    // by "mode:" and the name.
    EXPECT_EQ(IconCache::cache().size(), 3u);
    EXPECT_TRUE(IconCache::cache().contains({"mode:missing", 16}));

    // Later answers come from the cache, even when the app has gone.
    fs::remove_all(*editor.path);
    EXPECT_EQ(IconCache::icon("editor", apps, 16).size(), QSize(16, 16));
    EXPECT_EQ(qGreen(centreOf(IconCache::icon("editor", apps, 32))), 200);
}

TEST_F(IconCacheTest, FileIconsAlwaysGiveAnImage) {
    savePng(filled(64, qRgba(5, 5, 5, 255)), scratch / "share/icons/hicolor/64x64/places/folder.png");
    // The folder icon comes from the theme's places/folder.png and is scaled from 64 to 24; an
    // unknown file still gets a 24-pixel image.
    const QImage folder = IconCache::icon(scratch / "share", 24);
    EXPECT_EQ(folder.size(), QSize(24, 24));
    EXPECT_EQ(qRed(centreOf(folder)), 5);
    const QImage unknown = IconCache::icon(scratch / "nothing-here.zzz", 24);
    EXPECT_EQ(unknown.size(), QSize(24, 24));
}

TEST_F(IconCacheTest, BundleIconsUseTheTerminalForCommandModesAndNothingForUnknownModes) {
    savePng(filled(256, qRgba(60, 60, 60, 255)), scratch / "share/icons/hicolor/256x256/apps/utilities-terminal.png");
    const auto icns = BundleIcons::icns(
        [] {
            LauncherConfig config;
            config.name = "Shell";
            config.mode = "exec";
            return config;
        }(),
        {});
    ASSERT_TRUE(icns);
    const QImage largest = IconCache::largestICNSImage(*icns);
    EXPECT_EQ(largest.size(), QSize(1024, 1024));
    // The badge's red block sits on the terminal icon.
    const QRgb centre = largest.pixel(IconCache::sashTransform(1024).map(QPointF(0, 0)).toPoint());
    EXPECT_NEAR(qRed(centre), 219, 3);

    LauncherConfig unknown;
    unknown.mode = "nomode";
    // An unknown mode gives no ICNS data at all.
    EXPECT_FALSE(BundleIcons::icns(unknown, {}));
}

TEST_F(IconCacheTest, InstalledBundlesCarryTheLauncherIcon) {
    savePng(filled(128, qRgba(60, 60, 60, 255)), scratch / "share/icons/hicolor/128x128/apps/utilities-terminal.png");
    // TearDown clears LauncherBundle's icon maker after this test.
    BundleIcons::install();
    LauncherConfig config;
    config.name = "Work";
    config.mode = "term";
    const std::string bundle =
        LauncherBundle::installBundle("ab3k9xyz", config, scratch.path(), scratch / "Applications/qv", {});

    QFile file(QString::fromStdString(bundle + "/Contents/Resources/Icon.icns"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    ASSERT_GT(data.size(), 8);
    EXPECT_EQ(data.left(4), "icns");
    // Same big-endian read as in the ICNS tests.
    const auto lengthAt = [&](qsizetype at) {
        return (static_cast<unsigned char>(data[at]) << 24) | (static_cast<unsigned char>(data[at + 1]) << 16) |
               (static_cast<unsigned char>(data[at + 2]) << 8) | static_cast<unsigned char>(data[at + 3]);
    };
    EXPECT_EQ(lengthAt(4), data.size());
    QStringList types;
    // Stops when fewer than 8 bytes remain, or when a length under 8 would leave the walk in
    // place.
    for (qsizetype at = 8; at + 8 <= data.size();) {
        types << QString(data.mid(at, 4));
        const int length = lengthAt(at + 4);
        if (length < 8) break;
        at += length;
    }
    // The installed file holds the same ten element types, in the same order, as icnsData writes.
    EXPECT_EQ(types.join(" "), "icp4 icp5 ic11 ic12 ic07 ic13 ic08 ic14 ic09 ic10");
}

}  // namespace
}  // namespace qv
