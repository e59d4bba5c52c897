/*
 * Checks JsonWriter's text output for nlohmann::json values against exact strings. The pretty
 * layout emits keys in sorted order, indents by two spaces, puts a space on each side of the colon
 * and escapes every slash. The compact layout drops all whitespace. Further cases cover
 * control-character escapes, invalid UTF-8 and round trips through json::parse.
 */
#include "core/json/JsonWriter.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using nlohmann::json;

TEST(JsonWriterTest, PrettyLayoutSortsKeysAndEscapesSlashes) {
    json value = json::object();
    value["name"] = "Site";
    value["appArgs"] = json::array({"--dir", "/tmp/a"});
    value["app"] = {{"path", "/Applications/X.app"}, {"bundle", "com.example.x"}, {"toolchain", true}};
    value["createdAt"] = "2025-03-01T09:30:00Z";
    value["observe"] = false;
    value["passPaths"] = {{"first", {{"_0", 2}}}};

    // Keys come out alphabetically whatever the insertion order, each nesting level adds two
    // spaces of indent, and "/" is written as "\/".
    EXPECT_EQ(JsonWriter::write(value),
              "{\n"
              "  \"app\" : {\n"
              "    \"bundle\" : \"com.example.x\",\n"
              "    \"path\" : \"\\/Applications\\/X.app\",\n"
              "    \"toolchain\" : true\n"
              "  },\n"
              "  \"appArgs\" : [\n"
              "    \"--dir\",\n"
              "    \"\\/tmp\\/a\"\n"
              "  ],\n"
              "  \"createdAt\" : \"2025-03-01T09:30:00Z\",\n"
              "  \"name\" : \"Site\",\n"
              "  \"observe\" : false,\n"
              "  \"passPaths\" : {\n"
              "    \"first\" : {\n"
              "      \"_0\" : 2\n"
              "    }\n"
              "  }\n"
              "}");
}

TEST(JsonWriterTest, CompactLayoutAndEmptyContainers) {
    json value = {{"b/c", json::array()}, {"a", json::object()}, {"n", -7}};
    EXPECT_EQ(JsonWriter::write(value, JsonWriter::Layout::compact), R"({"a":{},"b\/c":[],"n":-7})");
    EXPECT_EQ(JsonWriter::write(json::object()), "{}");
    // An empty object or array prints as {} or [] on one line, even in the pretty layout.
    EXPECT_EQ(JsonWriter::write(json{{"e", json::array()}}), "{\n  \"e\" : []\n}");
}

TEST(JsonWriterTest, EscapesControlCharactersAndKeepsUnicode) {
    json value = "a\"b\\c\n\t\x01 Café ✓";
    const std::string text = JsonWriter::write(value);
    EXPECT_EQ(text, "\"a\\\"b\\\\c\\n\\t\\u0001 Café ✓\"");
    EXPECT_EQ(json::parse(text), value);
}

TEST(JsonWriterTest, RefusesInvalidUtf8) {
    json value = {{"name", std::string("bad \xff byte")}};
    // A string holding byte 0xff is not valid UTF-8, and write throws json::type_error instead of
    // emitting it.
    EXPECT_THROW(JsonWriter::write(value), json::type_error);
}

TEST(JsonWriterTest, RoundTripsThroughTheReader) {
    json value = {{"env", {{"PATH", "/usr/bin:/bin"}}}, {"list", {1, 2.5, nullptr, "x/y"}}, {"flag", true}};
    // Parsing the output in either layout must give back an equal value, so the slash escapes stay
    // readable to the parser.
    EXPECT_EQ(json::parse(JsonWriter::write(value)), value);
    EXPECT_EQ(json::parse(JsonWriter::write(value, JsonWriter::Layout::compact)), value);
}

}  // namespace
}  // namespace qv
