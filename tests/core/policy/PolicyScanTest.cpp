/*
 * These tests check the policy scan against a temporary home holding folders and `.qvignore`
 * files. The scan's result lists hidden paths, glob patterns with the folder each applies under,
 * the rule files it read, the paths to keep read-only, matches left open, and exposed paths. Most
 * tests go through `scanOf`, which supplies defaults and fills in the opened set. The last test
 * compares a scan that handles rule folders itself with one whose rule folders are scanned one by
 * one and merged.
 */
#include "core/policy/PolicyScan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempHome.h"

namespace qv::PolicyBuilder {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Default platform for every scan here; the Library bases in the expected patterns come from
// scanning with it.
const PlatformPaths& mac = PlatformPaths::macOS();

// Passes std::nullopt as the fifth argument of `scan`, so the scan handles the rule folders
// itself, as the concurrency test relies on.
ScanResult scanOf(const test::TempHome& home, const std::vector<std::string>& workDirs,
                  const std::vector<std::string>& rules = {}, const std::set<std::string>& opened = {},
                  bool toolchain = false, const std::vector<std::string>& extraPaths = {},
                  const PlatformPaths& platform = mac) {
    std::set<std::string> allOpened = opened;
    // Every work directory counts as opened, so callers list only extra opened paths; the set
    // drops duplicates.
    allOpened.insert(workDirs.begin(), workDirs.end());
    return scan(home.path(), workDirs, allOpened, rules, std::nullopt, toolchain, extraPaths, platform);
}

// Builds an expected pattern whose first and third fields both hold the glob and whose fourth is
// empty.
PatternRule rule(const std::string& glob, const std::string& base) {
    return PatternRule{glob, base, glob, std::nullopt};
}

TEST(PolicyScanTest, APlainNameHidesTheHomeEntryAndTheNameAtAnyDepthInRuleFolders) {
    test::TempHome home;
    home.write(".qvignore", "secrets\n");
    const std::string p = home.mkdir("p");
    home.mkdir("secrets");
    home.mkdir("other/secrets");
    home.mkdir("p/secrets");
    home.mkdir("p/a/b/secrets");
    home.mkdir("p/.git/secrets");
    home.mkdir("p/node_modules/secrets");
    const std::string data = home.mkdir("Library/Application Support/App");

    // Of the two extra paths, only `data` gets its own pattern in the expectations; p/inside adds
    // none.
    const ScanResult result = scanOf(home, {p}, {}, {}, false, {data, p + "/inside"});

    EXPECT_THAT(result.hidden, ElementsAre(home / "secrets", p + "/a/b/secrets", p + "/secrets"));
    EXPECT_EQ(result.patterns, (std::vector<PatternRule>{
                                   rule("secrets", home.path()),
                                   rule("**/secrets", home / "Library/Caches"),
                                   rule("**/secrets", home / "Library/Logs"),
                                   rule("**/secrets", home / "Library/Saved Application State"),
                                   rule("**/secrets", data),
                                   rule("**/secrets", p),
                               }));
    EXPECT_THAT(result.ruleFiles, ElementsAre(home / ".qvignore"));
    EXPECT_THAT(result.readOnly, ElementsAre(home / ".qvignore"));
}

// "RW:" parses to no access rule, so it and "!" stay as deny globs; "/", ".", "!keep" and "RO:
// ~/p" add no pattern. Home-base patterns come first, then each folder base with the globs in line
// order.
TEST(PolicyScanTest, LinesThatOpenNothingAreDenyLinesAndFolderClosersHaveNoEffectAtHomeLevel) {
    test::TempHome home;
    const std::string p = home.mkdir("p");
    home.write(".qvignore", "RW:\n!\n/\n.\n!keep\nRO: ~/p\n");

    const ScanResult result = scanOf(home, {p}, {"/", "."});

    EXPECT_THAT(result.hidden, IsEmpty());
    EXPECT_EQ(result.patterns, (std::vector<PatternRule>{
                                   rule("RW:", home.path()),
                                   rule("!", home.path()),
                                   rule("**/RW:", home / "Library/Caches"),
                                   rule("**/!", home / "Library/Caches"),
                                   rule("**/RW:", home / "Library/Logs"),
                                   rule("**/!", home / "Library/Logs"),
                                   rule("**/RW:", home / "Library/Saved Application State"),
                                   rule("**/!", home / "Library/Saved Application State"),
                                   rule("**/RW:", p),
                                   rule("**/!", p),
                               }));
}

// p/build matches "build" but is in the opened set, so it is not hidden and is reported as a
// reopened override instead.
TEST(PolicyScanTest, AMatchThatARuleNamesStaysOpen) {
    test::TempHome home;
    const std::string p = home.mkdir("p");
    home.mkdir("p/build");
    home.mkdir("p/sub/build");
    const ScanResult result = scanOf(home, {p}, {"build"}, {p + "/build"});
    EXPECT_THAT(result.hidden, ElementsAre(p + "/sub/build"));
    EXPECT_THAT(result.reopenedOverrides, ElementsAre(p + "/build"));
}

// A closing line, even with surrounding spaces, hides the whole folder, and that rule file is not
// listed. Rule files under a closed folder, a dot folder or `node_modules` are never picked up,
// and a closed work directory yields no rule files at all.
TEST(PolicyScanTest, ProjectRuleFilesAreAppliedProtectedAndCanCloseTheirFolder) {
    test::TempHome home;
    const std::string p = home.mkdir("p");
    const std::string q = home.mkdir("q");
    home.write("p/.qvignore", "*.log\n");
    home.write("p/a.log", "x");
    home.write("p/closed/.qvignore", "  /  \n");
    home.write("p/closed/inner/.qvignore", "never-read\n");
    home.write("p/.hidden/.qvignore", "never-read\n");
    home.write("p/node_modules/x/.qvignore", "never-read\n");
    home.write("q/.qvignore", "/\n");

    const ScanResult result = scanOf(home, {p, q});

    EXPECT_THAT(result.hidden, ElementsAre(p + "/a.log", p + "/closed", q));
    EXPECT_THAT(result.ruleFiles, ElementsAre(p + "/.qvignore"));
    EXPECT_THAT(result.readOnly, ElementsAre(p + "/.qvignore"));
    std::vector<std::string> listed;
    collectRuleFiles(p, listed);
    EXPECT_THAT(listed, ElementsAre(p + "/.qvignore"));
    listed.clear();
    collectRuleFiles(q, listed);
    EXPECT_THAT(listed, IsEmpty());
}

// Rule files that are links resolving outside p are skipped: their "/" would have closed p, and
// the target is not made read-only. A link to a file inside p is used and hides p/inner/secret.
TEST(PolicyScanTest, ARuleFileLinkedFromOutsideTheProjectIsIgnored) {
    test::TempHome home;
    const std::string p = home.mkdir("p");
    const std::string key = home.write(".ssh/id_rsa", "/\n");
    home.mkdir("p/sub");
    fs::create_symlink(key, p + "/.qvignore");
    fs::create_symlink(key, p + "/sub/.qvignore");
    home.write("p/inner/real", "secret\n");
    home.write("p/inner/secret", "x");
    fs::create_symlink(p + "/inner/real", p + "/inner/.qvignore");

    const ScanResult result = scanOf(home, {p});

    EXPECT_THAT(result.hidden, ElementsAre(p + "/inner/secret"));
    EXPECT_THAT(result.ruleFiles, ElementsAre(p + "/inner/.qvignore"));
    EXPECT_THAT(result.readOnly, Not(Contains(key)));
    std::vector<std::string> listed;
    collectRuleFiles(p, listed);
    EXPECT_THAT(listed, ElementsAre(p + "/inner/.qvignore"));
}

// A rule file in a parent of the work directory has its "build" line applied only inside p, its
// "/" line cannot close p, and it is listed but not made read-only.
TEST(PolicyScanTest, ARuleFileAboveARuleFolderAppliesWithinItButCannotCloseIt) {
    test::TempHome home;
    const std::string p = home.mkdir("work/p");
    home.write("work/.qvignore", "/\nbuild\n");
    home.mkdir("work/p/build");
    home.mkdir("work/other/build");

    const ScanResult result = scanOf(home, {p});

    EXPECT_THAT(result.hidden, ElementsAre(p + "/build"));
    EXPECT_THAT(result.ruleFiles, ElementsAre(home / "work/.qvignore"));
    EXPECT_THAT(result.readOnly, IsEmpty());
}

// A match found both at home level and with the home as a rule folder is not deduplicated.
TEST(PolicyScanTest, AMatchAtHomeLevelAndInTheHomeAsRuleFolderIsListedTwice) {
    test::TempHome home;
    home.mkdir("build");
    const ScanResult result = scanOf(home, {home.path()}, {"build"});
    EXPECT_THAT(result.hidden, ElementsAre(home / "build", home / "build"));
}

// The hidden credential stores depend on the platform: on macOS only the gcloud and gh folders, on
// Linux also chromium and keyrings, and none without the toolchain flag.
TEST(PolicyScanTest, WithToolchainCredentialStoresInsideToolFoldersAreHidden) {
    test::TempHome home;
    home.mkdir(".config/gcloud");
    home.mkdir(".config/gh");
    home.mkdir(".config/chromium");
    home.mkdir(".local/share/keyrings");

    EXPECT_THAT(scanOf(home, {}, {}, {}, true, {}, mac).hidden,
                ElementsAre(home / ".config/gcloud", home / ".config/gh"));
    EXPECT_THAT(scanOf(home, {}, {}, {}, true, {}, PlatformPaths::linux()).hidden,
                ElementsAre(home / ".config/chromium", home / ".config/gcloud", home / ".config/gh",
                            home / ".local/share/keyrings"));
    EXPECT_THAT(scanOf(home, {}, {}, {}, false, {}, PlatformPaths::linux()).hidden, IsEmpty());
}

TEST(PolicyScanTest, ConcurrentRuleFoldersGiveTheSameResultAsOneAfterTheOther) {
    test::TempHome home;
    std::vector<std::string> folders;
    for (int i = 0; i < 12; ++i) {
        const std::string folder = home.mkdir("p" + std::to_string(i));
        home.mkdir("p" + std::to_string(i) + "/x/build");
        home.write("p" + std::to_string(i) + "/.qvignore", "*.tmp\n!keep.tmp\n");
        home.write("p" + std::to_string(i) + "/a.tmp", "x");
        home.write("p" + std::to_string(i) + "/keep.tmp", "x");
        folders.push_back(folder);
    }
    const std::set<std::string> opened(folders.begin(), folders.end());

    // An empty list where `scanOf` passes std::nullopt leaves the rule folders to the loop below.
    ScanResult serial = scan(home.path(), folders, opened, {"build"}, std::vector<std::string>{}, false, {}, mac);
    const std::vector<std::string> denyGlobs = {"**/build"};
    for (const std::string& folder : folders) {
        ScanResult one;
        scanRuleFolder(folder, one, denyGlobs, opened, home.path());
        serial.merge(one);
    }
    const ScanResult concurrent = scan(home.path(), folders, opened, {"build"}, std::nullopt, false, {}, mac);

    // The counts stop the comparison from passing on two empty results.
    EXPECT_EQ(concurrent, serial);
    EXPECT_EQ(concurrent.hidden.size(), 36u);
    EXPECT_EQ(concurrent.exposed.size(), 12u);
}

}  // namespace
}  // namespace qv::PolicyBuilder
