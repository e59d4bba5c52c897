/*
 * Tests AppDefinition and PassPaths: how each PassPaths case picks folders, and how definitions
 * are written through toJson and JsonWriter and read back through appDefinitionFromJson and
 * passPathsFromJson. PassPaths is encoded as an object with one key named after its case, with any
 * payload under "_0". Reading accepts null and unknown keys, but a wrong type throws
 * AppDefinitionDecodeError, whose codingPath names the value that failed.
 */
#include "core/catalog/AppDefinition.h"
#include "core/catalog/AppDefinitionJson.h"
#include "core/json/JsonWriter.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using nlohmann::json;
using Paths = std::vector<std::string>;

// first(1) keeps "/w/a", and first(5) is capped at both folders. Zero, negative counts and
// INT64_MIN all give none. Explicit paths ignore the folders and expand "~" against the given
// home, so a bare "~" becomes "/Users/u". The case is printed as JSON when it fails.
TEST(PassPathsTest, PicksProjectFoldersByCase) {
    const Paths folders{"/w/a", "/w/b"};
    const struct {
        PassPaths passPaths;
        Paths expected;
    } cases[] = {
        {PassPaths::all(), folders},
        {PassPaths::none(), {}},
        {PassPaths::first(0), {}},
        {PassPaths::first(1), {"/w/a"}},
        {PassPaths::first(5), folders},
        {PassPaths::first(-3), {}},
        {PassPaths::first(INT64_MIN), {}},
        {PassPaths::explicitPaths({"~/Notes", "/tmp/x", "~"}), {"/Users/u/Notes", "/tmp/x", "/Users/u"}},
    };
    for (const auto& [passPaths, expected] : cases) {
        EXPECT_EQ(passPaths.paths(folders, "/Users/u"), expected) << json(passPaths).dump();
    }
}

// Sets every field and gives env out of key order, so both the sorting of keys on write and the
// full round trip are checked.
AppDefinition fullDefinition() {
    AppDefinition definition;
    definition.displayName = "Visual Studio Code";
    definition.bundle = "com.microsoft.VSCode";
    definition.binary = "Contents/MacOS/Electron";
    definition.path = "/opt/code";
    definition.fallback = "/Applications/Visual Studio Code.app/Contents/MacOS/Electron";
    definition.command = "code";
    definition.args = Paths{"--no-sandbox", "-n"};
    definition.passPaths = PassPaths::explicitPaths({"~/a"});
    definition.paths = Paths{"~/p"};
    definition.dataPaths = Paths{"~/.vscode"};
    definition.toolchain = true;
    definition.keychain = false;
    definition.env = std::map<std::string, std::string>{{"B", "2"}, {"A", "1"}};
    return definition;
}

// The pretty layout sorts keys, indents by two spaces, separates keys and values with " : " and
// writes each "/" as "\/". Parsing that text gives back an equal definition.
TEST(AppDefinitionJsonTest, WritesSortedKeysWithEscapedSlashesAndReadsBack) {
    const AppDefinition definition = fullDefinition();
    EXPECT_EQ(JsonWriter::write(toJson(definition)),
              "{\n"
              "  \"args\" : [\n    \"--no-sandbox\",\n    \"-n\"\n  ],\n"
              "  \"binary\" : \"Contents\\/MacOS\\/Electron\",\n"
              "  \"bundle\" : \"com.microsoft.VSCode\",\n"
              "  \"command\" : \"code\",\n"
              "  \"dataPaths\" : [\n    \"~\\/.vscode\"\n  ],\n"
              "  \"displayName\" : \"Visual Studio Code\",\n"
              "  \"env\" : {\n    \"A\" : \"1\",\n    \"B\" : \"2\"\n  },\n"
              "  \"fallback\" : \"\\/Applications\\/Visual Studio Code.app\\/Contents\\/MacOS\\/Electron\",\n"
              "  \"keychain\" : false,\n"
              "  \"passPaths\" : {\n    \"explicit\" : {\n      \"_0\" : [\n        \"~\\/a\"\n      ]\n    }\n  },\n"
              "  \"path\" : \"\\/opt\\/code\",\n"
              "  \"paths\" : [\n    \"~\\/p\"\n  ],\n"
              "  \"toolchain\" : true\n"
              "}");
    EXPECT_EQ(appDefinitionFromJson(json::parse(JsonWriter::write(toJson(definition)))), definition);
}

// Absent optional fields are left out, so an empty definition is written as "{}". The all and none
// cases carry an empty object, while first and explicit carry their payload under "_0".
TEST(AppDefinitionJsonTest, WritesOnlyGivenFieldsAndEveryPassPathsCase) {
    AppDefinition onlyBundle;
    onlyBundle.bundle = "com.example.app";
    EXPECT_EQ(JsonWriter::write(toJson(onlyBundle), JsonWriter::Layout::compact), R"({"bundle":"com.example.app"})");
    EXPECT_EQ(JsonWriter::write(toJson(AppDefinition{}), JsonWriter::Layout::compact), "{}");
    EXPECT_EQ(appDefinitionFromJson(toJson(onlyBundle)), onlyBundle);

    const std::pair<PassPaths, const char*> cases[] = {
        {PassPaths::all(), R"({"all":{}})"},
        {PassPaths::none(), R"({"none":{}})"},
        {PassPaths::first(2), R"({"first":{"_0":2}})"},
        {PassPaths::explicitPaths({"/x"}), R"({"explicit":{"_0":["\/x"]}})"},
    };
    for (const auto& [passPaths, text] : cases) {
        EXPECT_EQ(JsonWriter::write(toJson(passPaths), JsonWriter::Layout::compact), text);
        EXPECT_EQ(passPathsFromJson(json::parse(text)), passPaths) << text;
    }
}

// null reads as absent, and extra keys are ignored both inside the case object and at the top
// level. first(-4) is kept as read; the test above shows that paths() gives no folders for it.
TEST(AppDefinitionJsonTest, ReadsAbsentNullAndUnknownKeysLeniently) {
    const std::pair<const char*, std::optional<PassPaths>> cases[] = {
        {R"({})", std::nullopt},
        {R"({"passPaths": null, "bundle": null})", std::nullopt},
        {R"({"passPaths": {"all": {}, "other": 1}})", PassPaths::all()},
        {R"({"passPaths": {"none": {"ignored": true}}, "unknownKey": [1, 2]})", PassPaths::none()},
        {R"({"passPaths": {"first": {"_0": -4}}})", PassPaths::first(-4)},
    };
    for (const auto& [text, expected] : cases) {
        const AppDefinition definition = appDefinitionFromJson(json::parse(text));
        EXPECT_EQ(definition.passPaths, expected) << text;
        EXPECT_FALSE(definition.bundle) << text;
    }
}

// codingPath joins keys with dots and writes array positions as [i], so the 1 in the explicit list
// reports "passPaths.explicit._0[1]". A top level that is not an object gives an empty path. A
// passPaths object with zero keys or two keys fails at "passPaths" itself.
TEST(AppDefinitionJsonTest, WrongTypesFailTheWholeDefinition) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"passPaths": {}})", "passPaths"},
        {R"({"passPaths": {"all": {}, "none": {}}})", "passPaths"},
        {R"({"passPaths": {"first": {}}})", "passPaths.first"},
        {R"({"passPaths": {"all": true}})", "passPaths.all"},
        {R"({"passPaths": {"first": {"_0": 2.5}}})", "passPaths.first._0"},
        {R"({"passPaths": {"first": {"_0": "2"}}})", "passPaths.first._0"},
        {R"({"passPaths": {"explicit": {"_0": ["a", 1]}}})", "passPaths.explicit._0[1]"},
        {R"({"passPaths": "all"})", "passPaths"},
        {R"({"args": "--flag"})", "args"},
        {R"({"toolchain": "yes"})", "toolchain"},
        {R"({"env": {"A": 1}})", "env.A"},
        {R"({"displayName": 3})", "displayName"},
        {R"([])", ""},
    };
    for (const auto& [text, path] : cases) {
        try {
            appDefinitionFromJson(json::parse(text));
            ADD_FAILURE() << "read without error: " << text;
        } catch (const AppDefinitionDecodeError& error) {
            EXPECT_EQ(error.codingPath, path) << text;
        }
    }
    // Both of these key-count failures carry the same fixed message.
    for (const char* text : {R"({"passPaths": {}})", R"({"passPaths": {"all": {}, "none": {}}})"}) {
        try {
            appDefinitionFromJson(json::parse(text));
            ADD_FAILURE() << text;
        } catch (const AppDefinitionDecodeError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // nlohmann's own conversion reports the same error.
    EXPECT_THROW((void)json::parse(R"({"args": [1]})").get<AppDefinition>(), AppDefinitionDecodeError);
}

// env is a map, so the order of its keys in the JSON does not affect equality, while args is
// compared in order. An absent args and an empty args list are not equal.
TEST(AppDefinitionTest, EnvironmentComparesAsAMapAndArgumentsInOrder) {
    const auto a = appDefinitionFromJson(json::parse(R"({"env": {"X": "1", "Y": "2"}, "args": ["a", "b"]})"));
    const auto b = appDefinitionFromJson(json::parse(R"({"args": ["a", "b"], "env": {"Y": "2", "X": "1"}})"));
    const auto c = appDefinitionFromJson(json::parse(R"({"args": ["b", "a"], "env": {"Y": "2", "X": "1"}})"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    AppDefinition absentArgs = a;
    absentArgs.args.reset();
    AppDefinition emptyArgs = a;
    emptyArgs.args = Paths{};
    EXPECT_NE(absentArgs, emptyArgs);
}

}  // namespace
}  // namespace qv
