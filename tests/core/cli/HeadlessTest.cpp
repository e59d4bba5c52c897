/*
 * Checks the command-line entry helpers. It covers which raw numbers map to exit codes and how the
 * version line, release name and display name come from bundle info installed through a scoped
 * override. It also checks that a client id is generated once and then kept in the settings, and
 * which argument lists count as a command-line run rather than an app launch.
 */
#include "core/cli/AppValues.h"
#include "core/cli/Headless.h"

#include "platform/bundle/BundleInfo.h"
#include "platform/defaults/MemoryDefaults.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(HeadlessTest, ExitCodesFromRawValues) {
    // The accepted values are exactly 0, 64, 65, 66, 70 and 75. The second loop probes the
    // neighbours of each, plus -1, showing the accepted set contains no ranges.
    for (const int raw : {0, 64, 65, 66, 70, 75}) {
        const auto code = Headless::exitCode(raw);
        ASSERT_TRUE(code) << raw;
        EXPECT_EQ(static_cast<int>(*code), raw);
    }
    for (const int raw : {1, 63, 67, 69, 71, 74, 76, -1}) EXPECT_FALSE(Headless::exitCode(raw)) << raw;
}

// Installs the bundle info on construction and clears the override on destruction, so a failed
// expectation cannot leave the values in place for later tests.
struct BundleOverride {
    explicit BundleOverride(BundleInfo info) { BundleInfo::override(std::move(info)); }
    ~BundleOverride() { BundleInfo::override(std::nullopt); }
};

TEST(HeadlessTest, VersionLineAndAppValuesFromTheBundle) {
    {
        BundleInfo info;
        info.identifier = "de.marlowen.workshop.qv";
        info.shortVersion = "2.4";
        info.buildVersion = "310";
        info.name = "QV";
        // With both versions present, the release name joins the identifier, short version and
        // build version as identifier@short+build.
        BundleOverride bundle(info);
        EXPECT_EQ(Headless::versionLine(), "qv 2.4");
        EXPECT_EQ(AppValues::releaseName(), "de.marlowen.workshop.qv@2.4+310");
        EXPECT_EQ(AppValues::appDisplayName(), "QV");
    }
    {
        BundleInfo info;
        info.identifier = "de.marlowen.workshop.qv.debug";
        info.displayName = "QV Debug";
        info.name = "QV";
        BundleOverride bundle(info);
        // Each missing version part shows as "?" and this identifier gives the program name "qvd".
        // The display name wins over the name.
        EXPECT_EQ(Headless::versionLine(), "qvd ?");
        EXPECT_EQ(AppValues::releaseName(), "de.marlowen.workshop.qv.debug@?+?");
        EXPECT_EQ(AppValues::appDisplayName(), "QV Debug");
    }
    {
        // An all-empty bundle still gets the display name "QV", while the release name consists
        // only of "?" placeholders.
        BundleOverride bundle(BundleInfo{});
        EXPECT_EQ(AppValues::appDisplayName(), "QV");
        EXPECT_EQ(AppValues::releaseName(), "?@?+?");
    }
}

TEST(HeadlessTest, ClientIdIsMadeOnceAndKept) {
    MemoryDefaults defaults;
    DefaultsDomain domain = DefaultsDomain::standard(defaults);
    // An empty stored id counts as absent, so the first clientID call must generate one.
    domain.set("ClientId", std::string());
    const std::string id = AppValues::clientID(defaults);
    // Thirty-six characters with a '4' at index 14 is the text layout of a version-4 UUID. The
    // next check shows it is upper case.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << "upper case";
    // The new id is written back to the domain, and a second call returns that stored value
    // instead of making another.
    EXPECT_EQ(domain.stringFor("ClientId"), id);
    EXPECT_EQ(AppValues::clientID(defaults), id);
    EXPECT_NE(AppValues::newUUID(), AppValues::newUUID());
}

TEST(HeadlessTest, CommandLineChoice) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"qv"}, false},
        {{"qv", "-psn_0_123", "list"}, false},
        {{"qv", "-NSDocumentRevisionsDebugMode", "YES"}, false},
        {{"qv", "list"}, true},
        {{"qv", "run", "-NSx"}, true},
        {{"qv", "whatever"}, true},
        {{"qv", ""}, true},
    };
    // A leading "-" argument in first position, such as a process serial number or an NS default,
    // means a launch by the system. Any other first argument, even empty or unknown, selects
    // command-line mode, whatever options follow it.
    for (const auto& [arguments, commandLine] : cases)
        EXPECT_EQ(Headless::isCommandLine(arguments), commandLine) << ::testing::PrintToString(arguments);
}

}  // namespace
}  // namespace qv
