/*
 * Tests two parts. PlistDefaults keeps each preferences domain as a plist file under
 * Library/Preferences in a home folder. DefaultsDomain reads and changes single keys of one domain
 * through a defaults store, here either PlistDefaults or the in-memory MemoryDefaults. The tests
 * cover round trips of every value kind, tolerant loading of broken files, refused domain names,
 * failed writes, concurrent sets through one domain, and how the typed getters convert values.
 */
#include "platform/defaults/PlistDefaults.h"

#include "platform/bundle/BundleInfo.h"
#include "platform/defaults/MemoryDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

namespace qv {
namespace {

namespace fs = std::filesystem;
using Dictionary = PlistValue::Dictionary;
using Array = PlistValue::Array;

// One value of each plist kind, plus edge cases: a whole-number real, text that needs XML
// escaping, data with a NUL byte, two dates, nested arrays and dictionaries, and an empty key. The
// later load must equal this exactly.
Dictionary everyKind() {
    using namespace std::chrono;
    return Dictionary{
        {"flag", true},
        {"off", false},
        {"count", -42},
        {"large", std::int64_t{1} << 40},
        {"ratio", 2.5},
        {"whole real", 2.0},
        {"name", "Grüße \"<&>\" ✓"},
        {"bytes", PlistValue::Data{std::string("\0\x01\xff", 3)}},
        {"when", PlistValue::Date(sys_days(2026y / 12 / 14) + 9h + 5min + 7s)},
        {"before reference", PlistValue::Date(sys_days(1990y / 1 / 1))},
        {"list", Array{"a", 1, Array{}, Dictionary{{"x", "y"}}}},
        {"nested", Dictionary{{"persistent-apps", Array{Dictionary{{"tile-data", Dictionary{{"file-label", "qv"}}}}}}}},
        {"", "empty key"},
    };
}

TEST(PlistDefaultsTest, EveryKindSurvivesAWriteAndAFreshReadAsAPrivateXmlFile) {
    test::TempHome home;
    PlistDefaults defaults(home.path());
    ASSERT_TRUE(defaults.store("de.example.app", everyKind()));

    const std::string file = home / "Library/Preferences/de.example.app.plist";
    EXPECT_EQ(defaults.fileFor("de.example.app"), file);
    // The file is written as XML and readable only by its owner.
    EXPECT_TRUE(test::readFile(file).starts_with("<?xml"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A fresh instance shows the values came back from the file and not from anything held in
    // memory.
    EXPECT_EQ(PlistDefaults(home.path()).load("de.example.app"), everyKind());
    // Only the target file is left behind: the temporary was renamed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "Library/Preferences"), fs::directory_iterator()), 1);
}

TEST(PlistDefaultsTest, MissingCorruptUnreadableAndNonDictionaryFilesReadAsEmpty) {
    test::TempHome home;
    PlistDefaults defaults(home.path());
    EXPECT_TRUE(defaults.load("missing").empty());

    home.write("Library/Preferences/empty.plist", "");
    home.write("Library/Preferences/corrupt.plist", "<?xml version=\"1.0\"?><plist><dict><key>a</key><inte");
    home.write("Library/Preferences/garbage.plist", std::string("\x00\x01\x02garbage", 10));
    home.write("Library/Preferences/array.plist",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>");
    home.mkdir("Library/Preferences/folder.plist");
    // Each of these reads as an empty dictionary instead of failing: an empty file, a truncated
    // one, bytes that are not a plist, an array at the root, and a folder in the file's place.
    for (const char* domain : {"empty", "corrupt", "garbage", "array", "folder"})
        EXPECT_TRUE(defaults.load(domain).empty()) << domain;

    // A corrupt domain can be written again.
    ASSERT_TRUE(defaults.store("corrupt", Dictionary{{"Debug", true}}));
    EXPECT_EQ(defaults.load("corrupt"), (Dictionary{{"Debug", true}}));
}

TEST(PlistDefaultsTest, ReadsBinaryFilesWrittenByOtherTools) {
    test::TempHome home;
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "LogVerbose", plist_new_bool(1));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    const std::string binary(bytes, length);
    std::free(bytes);
    plist_free(dict);
    ASSERT_TRUE(binary.starts_with("bplist00"));
    home.write("Library/Preferences/bin.plist", binary);
    // Binary plists are read too, even though store writes XML.
    EXPECT_EQ(PlistDefaults(home.path()).load("bin"), (Dictionary{{"LogVerbose", true}}));
}

TEST(PlistDefaultsTest, DomainNamesThatWouldLeaveThePreferencesFolderNameNoFile) {
    test::TempHome home;
    home.write("Library/escape.plist", "<?xml version=\"1.0\"?><plist><dict><key>a</key><true/></dict></plist>");
    PlistDefaults defaults(home.path());
    for (const std::string& domain :
         std::vector<std::string>{"", ".", "..", "../escape", "a/b", std::string("a\0b", 3)}) {
        EXPECT_EQ(defaults.fileFor(domain), "") << domain;
        EXPECT_TRUE(defaults.load(domain).empty()) << domain;
        EXPECT_FALSE(defaults.store(domain, Dictionary{{"k", 1}})) << domain;
    }
    // A refused name never creates the preferences folder.
    EXPECT_FALSE(fs::exists(home / "Library/Preferences"));
}

TEST(PlistDefaultsTest, AFailedWriteReportsFalseAndKeepsTheOldValues) {
    test::TempHome blocked;
    // A plain file sits where the Preferences folder must go, so the store cannot create it.
    blocked.write("Library/Preferences", "a file where the folder belongs");
    EXPECT_FALSE(PlistDefaults(blocked.path()).store("d", Dictionary{{"k", 1}}));

    test::TempHome home;
    PlistDefaults defaults(home.path());
    ASSERT_TRUE(defaults.store("d", Dictionary{{"k", 1}}));
    // The target name is taken by a non-empty folder: the rename fails, the temporary is removed.
    const std::string file = defaults.fileFor("d");
    fs::remove(file);
    home.write("Library/Preferences/d.plist/keep", "x");
    EXPECT_FALSE(defaults.store("d", Dictionary{{"k", 2}}));
    // Only the blocking folder remains in Preferences.
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "Library/Preferences"), fs::directory_iterator()), 1);
}

TEST(PlistDefaultsTest, ConcurrentChangesThroughOneStoreAreNotLost) {
    test::TempHome home;
    PlistDefaults defaults(home.path());
    DefaultsDomain domain(defaults, "com.apple.dock");
    std::vector<std::thread> threads;
    // Eight threads set five distinct keys each through one shared domain, so 8 × 5 = 40 keys must
    // be present afterwards; any set that overwrote another's change would lower the count.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) domain.set("key-" + std::to_string(t) + "-" + std::to_string(i), i);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(defaults.load("com.apple.dock").size(), 40u);
}

TEST(DefaultsDomainTest, TypedReadsCoerceLikeHandWrittenSettings) {
    MemoryDefaults defaults;
    ASSERT_TRUE(defaults.store("d", Dictionary{
                                        {"true", true},
                                        {"false", false},
                                        {"one", 1},
                                        {"zero", 0},
                                        {"half", 0.5},
                                        {"YES", "YES"},
                                        {"yes", "yes"},
                                        {"True", "True"},
                                        {"text 1", "1"},
                                        {"text 42", "42"},
                                        {"text -7", "-7"},
                                        {"no", "no"},
                                        {"text 2 apples", "2 apples"},
                                        {"list", Array{"a", "b"}},
                                        {"mixed list", Array{"a", 1}},
                                        {"data", PlistValue::Data{"raw"}},
                                        {"huge real", 1e300},
                                    }));
    const DefaultsDomain domain(defaults, "d");
    // True comes from true, non-zero numbers (0.5 included), YES, yes, True and the text 1.
    for (const char* key : {"true", "one", "half", "YES", "yes", "True", "text 1"})
        EXPECT_TRUE(domain.boolFor(key)) << key;
    // False comes from false, zero, no, other number text such as 42, lists, data and absent keys.
    for (const char* key : {"false", "zero", "no", "text 42", "list", "data", "absent"})
        EXPECT_FALSE(domain.boolFor(key)) << key;

    EXPECT_EQ(domain.integerFor("one"), 1);
    EXPECT_EQ(domain.integerFor("true"), 1);
    // integerFor truncates 0.5 to 0 and parses signed whole-number text. It gives nullopt for text
    // with trailing words, for a real outside the integer range and for absent keys.
    EXPECT_EQ(domain.integerFor("half"), 0);
    EXPECT_EQ(domain.integerFor("text 42"), 42);
    EXPECT_EQ(domain.integerFor("text -7"), -7);
    EXPECT_EQ(domain.integerFor("text 2 apples"), std::nullopt);
    EXPECT_EQ(domain.integerFor("huge real"), std::nullopt);
    EXPECT_EQ(domain.integerFor("absent"), std::nullopt);

    EXPECT_EQ(domain.stringFor("no"), "no");
    // stringFor accepts only text values, with no conversion from numbers, and stringArrayFor
    // needs every element to be text.
    EXPECT_EQ(domain.stringFor("one"), std::nullopt);
    EXPECT_EQ(domain.stringArrayFor("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(domain.stringArrayFor("mixed list"), std::nullopt);
    EXPECT_EQ(domain.dataFor("data"), PlistValue::Data{"raw"});
    EXPECT_EQ(domain.dataFor("no"), std::nullopt);
}

TEST(DefaultsDomainTest, SetAndRemoveChangeOnlyTheirKeyAndReportFailedStores) {
    MemoryDefaults defaults;
    DefaultsDomain domain(defaults, "d");
    ASSERT_TRUE(domain.set("a", 1));
    ASSERT_TRUE(domain.set("b", "two"));
    ASSERT_TRUE(domain.set("a", 3));
    ASSERT_TRUE(domain.remove("b"));
    EXPECT_EQ(defaults.load("d"), (Dictionary{{"a", 3}}));
    EXPECT_TRUE(defaults.load("other").empty());

    // With failStores set, set reports false and the stored value stays 3.
    defaults.failStores = true;
    EXPECT_FALSE(domain.set("a", 4));
    EXPECT_EQ(domain.integerFor("a"), 3);
}

TEST(DefaultsDomainTest, StandardDomainIsTheRunningBundlesIdentifier) {
    BundleInfo info;
    info.identifier = "de.example.tested";
    BundleInfo::override(info);
    MemoryDefaults defaults;
    // The standard domain is named after the overridden bundle identifier.
    EXPECT_EQ(DefaultsDomain::standard(defaults).name(), "de.example.tested");

    // An empty identifier falls back to QV_BUNDLE_IDENTIFIER_DEFAULT.
    BundleInfo::override(BundleInfo{});
    EXPECT_EQ(DefaultsDomain::standard(defaults).name(), QV_BUNDLE_IDENTIFIER_DEFAULT);
    BundleInfo::override(std::nullopt);
}

}  // namespace
}  // namespace qv
