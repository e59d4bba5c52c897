/*
 * Tests how BundleInfo reads a bundle's Info.plist, in XML or binary form, into its identity
 * fields, leaving them empty when the file is missing, broken or not a dictionary. It also covers
 * finding the enclosing .app folder of an executable path, and a process-wide override that
 * replaces the running bundle's info until it is cleared with std::nullopt. Every test that sets
 * the override clears it again, so later tests see the real bundle.
 */
#include "platform/bundle/BundleInfo.h"

#include "platform/bundle/PropertyList.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

namespace qv {
namespace {

// Shared fixture values. The display name has a non-ASCII letter to check text handling, and
// expectFixtureValues requires isDebugIdentity to be true for this identifier.
const PlistValue::Dictionary infoValues{
    {"CFBundleIdentifier", "de.example.fixture.debug"},
    {"CFBundleShortVersionString", "2.4.1"},
    {"CFBundleVersion", "311"},
    {"CFBundleDisplayName", "Fixture Ä"},
    {"CFBundleName", "Fixture"},
    {"CFBundleExecutable", "fixture"},
};

// Turns XML plist text into the binary format through libplist, then releases the buffer that
// plist_to_bin allocated with free after copying it.
std::string binaryPlist(const std::string& xml) {
    const auto parsed = PropertyList::fromMemory(xml);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(parsed->raw()), &bytes, &length);
    std::string binary(bytes, length);
    std::free(bytes);
    return binary;
}

void expectFixtureValues(const BundleInfo& info) {
    EXPECT_EQ(info.identifier, "de.example.fixture.debug");
    EXPECT_EQ(info.shortVersion, "2.4.1");
    EXPECT_EQ(info.buildVersion, "311");
    EXPECT_EQ(info.displayName, "Fixture Ä");
    EXPECT_EQ(info.name, "Fixture");
    EXPECT_EQ(info.executableName, "fixture");
    EXPECT_TRUE(info.isDebugIdentity());
}

TEST(BundleInfoTest, ReadsXmlAndBinaryInfoPlists) {
    test::TempHome home;
    const std::string xml = PropertyList::toXml(infoValues);
    home.write("Xml.app/Contents/Info.plist", xml);
    home.write("Binary.app/Contents/Info.plist", binaryPlist(xml));
    // The file must really be binary, or the second read would only repeat the XML case.
    ASSERT_TRUE(qv::test::readFile(home / "Binary.app/Contents/Info.plist").starts_with("bplist00"));

    const auto fromXml = BundleInfo::read(home / "Xml.app");
    EXPECT_EQ(fromXml.bundlePath, home / "Xml.app");
    expectFixtureValues(fromXml);
    expectFixtureValues(BundleInfo::read(home / "Binary.app"));
}

TEST(BundleInfoTest, MissingCorruptOrOddInfoPlistsLeaveTheFieldsEmpty) {
    test::TempHome home;
    home.mkdir("None.app/Contents");
    home.write("Corrupt.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier</key>");
    home.write("Array.app/Contents/Info.plist", PropertyList::toXml(PlistValue::Array{"de.example"}));
    home.mkdir("Folder.app/Contents/Info.plist");
    home.write("Typed.app/Contents/Info.plist",
               PropertyList::toXml(PlistValue::Dictionary{{"CFBundleIdentifier", 7}, {"CFBundleName", "Typed"}}));

    // Each bundle breaks Info.plist in a different way: absent, truncated, an array at the root, a
    // folder in the file's place, or no bundle folder at all.
    for (const char* bundle : {"None.app", "Corrupt.app", "Array.app", "Folder.app", "Missing.app"}) {
        const auto info = BundleInfo::read(home / bundle);
        EXPECT_EQ(info.bundlePath, home / bundle);
        EXPECT_EQ(info.identifier, "") << bundle;
        EXPECT_EQ(info.executableName, "") << bundle;
        EXPECT_FALSE(info.isDebugIdentity()) << bundle;
        EXPECT_FALSE(PropertyList::readDictionary(home / bundle + "/Contents/Info.plist")) << bundle;
    }
    // A wrong-typed identifier is dropped on its own, and the name is still read, so one bad value
    // does not void the whole file.
    const auto typed = BundleInfo::read(home / "Typed.app");
    EXPECT_EQ(typed.identifier, "");
    EXPECT_EQ(typed.name, "Typed");
    const auto dictionary = PropertyList::readDictionary(home / "Typed.app/Contents/Info.plist");
    ASSERT_TRUE(dictionary);
    // readDictionary keeps both entries whatever their types; only BundleInfo discards the integer
    // identifier.
    EXPECT_EQ(dictionary->size(), 2u);
}

TEST(BundleInfoTest, TheBundleIsTheInnermostAppFolderAboveTheExecutable) {
    EXPECT_EQ(BundleInfo::bundleContaining("/opt/QV.app/Contents/MacOS/qv"), "/opt/QV.app");
    // For nested bundles, the innermost .app is the result, not the outer one.
    EXPECT_EQ(BundleInfo::bundleContaining("/a/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/x"),
              "/a/Outer.app/Contents/Helpers/Inner.app");
    // Paths with no .app component, bare names and the empty string all give an empty result.
    EXPECT_EQ(BundleInfo::bundleContaining("/usr/bin/qv"), "");
    EXPECT_EQ(BundleInfo::bundleContaining("qv"), "");
    EXPECT_EQ(BundleInfo::bundleContaining(""), "");
}

TEST(BundleInfoTest, TheBuiltBundleCarriesTheBuildsIdentity) {
    // Checks the bundle found under QV_BUILD_DIR against the QV_..._DEFAULT macros, so the built
    // Info.plist must match them.
    const std::string bundle = BundleInfo::bundleContaining(std::string(QV_BUILD_DIR) + "/QV.app/Contents/MacOS/qv");
    EXPECT_EQ(bundle, std::string(QV_BUILD_DIR) + "/QV.app");
    const auto info = BundleInfo::read(bundle);
    EXPECT_EQ(info.identifier, QV_BUNDLE_IDENTIFIER_DEFAULT);
    EXPECT_EQ(info.executableName, QV_EXECUTABLE_NAME_DEFAULT);
    EXPECT_FALSE(info.shortVersion.empty());
    EXPECT_FALSE(info.buildVersion.empty());
}

TEST(BundleInfoTest, AppExecutableNameIsTheBundlesExecutableFileOrQv) {
    struct Case {
        std::string executable;
        std::string expected;
    };
    // appExecutableName takes the last path component of the executable name, so MacOS/tool gives
    // tool, and an empty name falls back to qv.
    for (const auto& c : {Case{"fixture", "fixture"}, Case{"MacOS/tool", "tool"}, Case{"", "qv"}}) {
        BundleInfo info;
        info.executableName = c.executable;
        BundleInfo::override(info);
        EXPECT_EQ(appExecutableName(), c.expected) << c.executable;
    }
    BundleInfo::override(std::nullopt);
}

TEST(BundleInfoTest, OverrideReplacesTheRunningBundleUntilCleared) {
    // The identifier is captured before overriding, to show that clearing brings it back.
    const std::string running = BundleInfo::main().identifier;
    BundleInfo info;
    info.identifier = "de.example.override";
    BundleInfo::override(info);
    EXPECT_EQ(BundleInfo::main().identifier, "de.example.override");
    BundleInfo::override(std::nullopt);
    EXPECT_EQ(BundleInfo::main().identifier, running);
}

}  // namespace
}  // namespace qv
