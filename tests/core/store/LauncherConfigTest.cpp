/*
 * Tests LauncherConfig's JSON form and its accessor views. encode writes indented JSON with sorted
 * keys, " : " separators, escaped slashes and dates cut to whole seconds. Optional fields appear
 * only when set. decode skips unknown keys and treats null optional fields as absent. It throws
 * DecodeError on a missing required key, a wrong type, a bad date or invalid UTF-8. The other
 * tests cover the defaulting getters and setters, bundle lookup through an AppTable, and equality.
 */
#include "core/store/LauncherConfig.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using nlohmann::json;

// Dereferences unchecked, so it is used only with dates that parse.
LauncherConfig::Date at(const char* text) { return *IsoDate::parse(text); }

// Sets only name, mode and the two dates; appArgs stays empty. Together these are the required
// keys.
LauncherConfig minimal() {
    LauncherConfig config;
    config.name = "Site";
    config.mode = "code";
    config.createdAt = at("2025-03-01T09:30:00Z");
    config.modifiedAt = at("2025-03-02T10:00:00Z");
    return config;
}

TEST(LauncherConfigTest, MinimalConfigurationWritesExactlyTheRequiredKeys) {
    // appArgs is written even when empty, and no optional key appears.
    EXPECT_EQ(minimal().encode(),
              "{\n"
              "  \"appArgs\" : [],\n"
              "  \"createdAt\" : \"2025-03-01T09:30:00Z\",\n"
              "  \"mode\" : \"code\",\n"
              "  \"modifiedAt\" : \"2025-03-02T10:00:00Z\",\n"
              "  \"name\" : \"Site\"\n"
              "}");
}

TEST(LauncherConfigTest, FullConfigurationWritesSortedKeysEscapedSlashesAndWholeSeconds) {
    LauncherConfig config = minimal();
    config.alias = "site";
    config.workDir = "~/work/site";
    config.currentDirectory = false;
    config.appArgs = {"--new-window"};
    config.observe = true;
    AppDefinition app;
    app.bundle = "com.example.editor";
    app.path = "/Applications/Editor.app";
    config.app = app;
    config.toolchain = true;
    config.openWithOtherApps = false;
    config.network = "off";
    config.terminal = "com.example.term";
    // The 750 ms is dropped on writing, as the checks below show.
    config.modifiedAt = at("2025-03-02T10:00:00Z") + std::chrono::milliseconds(750);
    config.rules = std::vector<std::string>{"RW: ~/x"};

    const std::string text = config.encode();
    std::vector<std::string> keys;
    const json parsed = json::parse(text);
    // nlohmann::json keeps object keys in a sorted map, so this list shows which keys are written
    // rather than their order in the text.
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"alias", "app", "appArgs", "createdAt", "currentDirectory", "mode",
                                              "modifiedAt", "name", "network", "observe", "openWithOtherApps", "rules",
                                              "terminal", "toolchain", "workDir"}));
    // Forward slashes are written escaped as "\/".
    EXPECT_NE(text.find(R"("path" : "\/Applications\/Editor.app")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("modifiedAt" : "2025-03-02T10:00:00Z")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("workDir" : "~\/work\/site")"), std::string::npos) << text;

    LauncherConfig back = LauncherConfig::decode(text);
    EXPECT_EQ(back.modifiedAt, at("2025-03-02T10:00:00Z"));
    // After checking the lost fraction, the exact value is copied back so every other field can be
    // compared.
    back.modifiedAt = config.modifiedAt;
    EXPECT_EQ(back, config);
}

TEST(LauncherConfigTest, ReadingIgnoresUnknownKeysAndNulls) {
    // workDirs, profilePath and isolatedProfile are unknown keys and are skipped. Nulls leave
    // optional fields unset, and an empty rule line is kept as it is.
    const auto config = LauncherConfig::decode(R"({
        "name": "Old", "mode": "term", "appArgs": [], "createdAt": "2024-01-01T00:00:00Z",
        "modifiedAt": "2024-01-01T00:00:00+02:00", "currentDirectory": null, "alias": null,
        "workDirs": ["/a", "/b"], "profilePath": "/p", "isolatedProfile": true, "rules": ["a", ""]})");
    EXPECT_FALSE(config.currentDirectory.has_value());
    EXPECT_FALSE(config.currentDirectoryEnabled());
    EXPECT_FALSE(config.alias.has_value());
    EXPECT_EQ(config.rules, (std::vector<std::string>{"a", ""}));
    // The +02:00 offset moves midnight back two hours into the previous day in UTC.
    EXPECT_EQ(IsoDate::format(config.modifiedAt), "2023-12-31T22:00:00Z");
}

TEST(LauncherConfigTest, BadFilesDoNotDecode) {
    // The five required keys. Each case below appends one bad key to them.
    const std::string valid = R"("name": "X", "mode": "term", "appArgs": [], "createdAt": "2024-01-01T00:00:00Z", )"
                              R"("modifiedAt": "2024-01-01T00:00:00Z")";
    // In order: not JSON, an array at the top, appArgs missing, a fractional second, 30 February,
    // and a null name. Then come wrong types for optional fields, a second appArgs with a number
    // in it, and a byte that is not UTF-8.
    const std::vector<std::string> cases = {
        "not json",
        "[]",
        R"({"name": "X", "mode": "term", "createdAt": "2024-01-01T00:00:00Z", "modifiedAt": "2024-01-01T00:00:00Z"})",
        R"({"name": "X", "mode": "term", "appArgs": [], "createdAt": "2024-01-01T00:00:00.5Z", )"
        R"("modifiedAt": "2024-01-01T00:00:00Z"})",
        R"({"name": "X", "mode": "term", "appArgs": [], "createdAt": "2024-02-30T00:00:00Z", )"
        R"("modifiedAt": "2024-01-01T00:00:00Z"})",
        R"({"name": null, "mode": "term", "appArgs": [], "createdAt": "2024-01-01T00:00:00Z", )"
        R"("modifiedAt": "2024-01-01T00:00:00Z"})",
        "{" + valid + R"(, "observe": "yes"})",
        "{" + valid + R"(, "appArgs": [1]})",
        "{" + valid + R"(, "network": 0})",
        "{" + valid + R"(, "rules": "a"})",
        "{" + valid + R"(, "app": {"args": "x"}})",
        "{" + valid + R"(, "app": {"passPaths": {}}})",
        std::string("{\"name\": \"bad \xff\", \"mode\": \"term\"}"),
    };
    for (const auto& text : cases) {
        EXPECT_THROW(LauncherConfig::decode(text), LauncherConfig::DecodeError) << text;
    }
    EXPECT_NO_THROW(LauncherConfig::decode("{" + valid + "}"));
}

// "full" is never stored: setting it clears the field and the key leaves the encoding. Any stored
// word other than "off" or "local" reads as full, including "full" itself and "LOCAL" in the wrong
// case.
TEST(LauncherConfigTest, NetworkViewNeverStoresFull) {
    LauncherConfig config = minimal();
    config.network = "off";
    EXPECT_EQ(config.networkAccess(), NetworkAccess::off);
    config.setNetworkAccess(NetworkAccess::full);
    EXPECT_FALSE(config.network.has_value());
    EXPECT_EQ(config.encode().find("network"), std::string::npos);
    config.setNetworkAccess(NetworkAccess::local);
    EXPECT_EQ(config.network, "local");
    for (const char* word : {"full", "wifi", "LOCAL"}) {
        config.network = word;
        EXPECT_EQ(config.networkAccess(), NetworkAccess::full) << word;
    }
}

// Without stored values, observe and the current directory are off and opening with other apps is
// on. The setters store explicit values even when these equal the defaults.
TEST(LauncherConfigTest, SwitchViewsDefaultAndStoreExplicitValues) {
    LauncherConfig config = minimal();
    EXPECT_FALSE(config.observeEnabled());
    EXPECT_FALSE(config.currentDirectoryEnabled());
    EXPECT_TRUE(config.openWithOtherAppsEnabled());
    config.setOpenWithOtherAppsEnabled(true);
    config.setObserveEnabled(false);
    EXPECT_EQ(config.openWithOtherApps, true);
    EXPECT_EQ(config.observe, false);
}

// Without its own app, the launcher looks up its mode in the table.
TEST(LauncherConfigTest, BundleIdentifierPrefersTheLaunchersOwnApp) {
    AppDefinition catalogued;
    catalogued.bundle = "com.example.code";
    const AppTable apps = {{"code", catalogued}};
    LauncherConfig config = minimal();
    EXPECT_EQ(config.bundleIdentifier(apps), "com.example.code");
    EXPECT_EQ(config.bundleIdentifier({}), std::nullopt);
    config.app = AppDefinition{};
    config.app->bundle = "";
    // An own app with an empty bundle gives no identifier rather than falling back to the table
    // entry for "code".
    EXPECT_EQ(config.bundleIdentifier(apps), std::nullopt);
    config.mode = "other";
    config.app.reset();
    // A mode missing from the table gives no identifier.
    EXPECT_EQ(config.bundleIdentifier(apps), std::nullopt);
}

TEST(LauncherConfigTest, EqualityCoversRules) {
    LauncherConfig a = minimal(), b = minimal();
    b.rules = std::vector<std::string>{};
    // An empty rule list is not the same as no rules.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qv
