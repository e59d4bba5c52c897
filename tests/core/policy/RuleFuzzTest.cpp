/*
 * Random rule text goes through the policy code's parsers, folder scans, glob-to-regex step and
 * access-rule reader and writer, and the test checks that nothing crashes, throws an uncaught
 * error or runs past a time limit. A temporary home gets a small project to walk: source files, a
 * deep build folder, a hidden folder, a name 200 characters long and a node_modules folder. Each
 * round feeds the same six lines to parseRuleLines and to both rule files on disk. It then passes
 * each result on: the parsed folders into ruleFolders and exposedPaths, and the scanned patterns
 * into Regex::compile and a search.
 */
#include <chrono>
#include <random>

#include <gtest/gtest.h>

#include "core/policy/AccessRules.h"
#include "core/policy/DenyRules.h"
#include "core/policy/GlobPattern.h"
#include "core/policy/Regex.h"
#include "core/policy/RuleFiles.h"
#include "core/policy/RuleLines.h"
#include "support/TempHome.h"

namespace qv {
namespace {

using test::TempHome;

// Random rule lines built from the pieces that carry meaning, plus bytes that are not text, go through every
// reader, matcher and rewriter. Nothing may crash, throw anything but a rule error, or take unbounded time.
TEST(RuleFuzz, RandomRuleLinesNeverCrashOrHang) {
    TempHome home;
    const std::string h = home.path();
    home.write("p/src/a.js", "");
    home.write("p/src/deep/build/x", "");
    home.write("p/.hidden/y", "");
    // A 200-character name on disk, together with the 300-character piece, makes the glob and
    // regex matchers work against long names.
    home.write("p/" + std::string(200, 'a'), "");
    home.mkdir("p/node_modules/m");
    const std::vector<std::string> pieces = {
        "RW:",
        "RO:",
        "rw: ",
        "!",
        "~/",
        "/",
        "//",
        ".",
        "..",
        "*",
        "**",
        "?",
        "[",
        "]",
        "[!",
        "[^",
        "a",
        "p",
        "src",
        "build",
        " ",
        "\t",
        "\r",
        "\xff",
        std::string(1, '\0'),
        "\xe2\x80\xa8",
        "#",
        ":",
        "\"",
        "\\",
        "(a+)+",
        "{",
        "$",
        std::string(300, 'a'),
    };
    // A fixed seed makes every run produce the same lines, so a failing round can be reproduced.
    std::mt19937 random(1214);
    auto line = [&] {
        std::string text;
        // Each line has 0 to 7 pieces, so empty lines are part of the input too.
        const int count = static_cast<int>(random() % 8);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        return text;
    };
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < 150; ++round) {
        std::vector<std::string> lines;
        for (int i = 0; i < 6; ++i) lines.push_back(line());
        std::string file;
        for (const std::string& l : lines) file += l + "\n";
        // The same text goes into the home rule file and the project rule file, so both
        // applyRuleFile calls below read it.
        home.write(".qvignore", file);
        home.write("p/.qvignore", file);

        const ParsedRuleLines parsed = parseRuleLines(h, {h + "/p"}, lines);
        const auto folders = PolicyBuilder::ruleFolders(parsed.readWrite, parsed.readOnly, h);
        PolicyBuilder::exposedPaths(h, {h + "/p"}, lines, folders);
        PolicyBuilder::ScanResult result;
        PolicyBuilder::applyRuleFile(h + "/p/.qvignore", h + "/p", h, std::nullopt, result);
        // The home-level file is applied with the project folder as its extra argument and the
        // project file without one. Both calls add to the same result.
        PolicyBuilder::applyRuleFile(h + "/.qvignore", h, h, h + "/p", result);
        for (const PatternRule& rule : result.patterns) {
            // A pattern that Regex::compile rejects is skipped, not treated as a failure. Only
            // compiled ones are searched.
            if (auto expression = Regex::compile(globToRegex(rule.glob, rule.base)))
                expression->search(h + "/p/src/a.js");
        }
        ruleFileClosesFolder(h + "/p");
        const auto read = AccessRules::readLines(h);
        AccessRules::rule(h + "/p/src", read, h);
        try {
            // The path given to setRule ends in another random line, so the writer is fuzzed as
            // well. Only RuleError and system_error are tolerated; any other exception fails the
            // test.
            AccessRules::writeLines(AccessRules::setRule(AccessRule::readOnly, h + "/p/" + line(), read, h), h);
        } catch (const AccessRules::RuleError&) {
        } catch (const std::system_error&) {
            // An existing file that is not text is never replaced.
        }
    }
    // All 150 rounds share one 60-second limit, which catches matching that blows up on inputs
    // such as "(a+)+".
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

}  // namespace
}  // namespace qv
