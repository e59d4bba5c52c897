/*
 * Tests ProfileEvaluator, which decides read and write access for a path from a parsed Profile,
 * its Scope chain that narrows evaluation to a folder and can report one access for a whole
 * subtree, and its network mode and denied socket paths. Most profiles come from sandboxProfile
 * with annSpec; small hand-written profiles pin down how rule order and operation kinds combine.
 */
#include "platform/sandbox/ProfileEvaluator.h"

#include "sandbox/ProfileFixture.h"

#include <gtest/gtest.h>

namespace qv::sandbox {
namespace {

// annSpec fills every list, so each block of the generated profile is present; /opt/tool is a
// project that also lies under the /opt system root.
test::ProfileSpec annSpec() {
    test::ProfileSpec spec;
    spec.home = "/home/ann";
    spec.scratch = {"/tmp", "/dev"};
    spec.projects = {"/home/ann/code", "/opt/tool"};
    spec.readOnly = {"/home/ann/docs"};
    spec.denyPatternRegexes = {"^/home/ann/code/([^/]+/)*\\.env(/|$)"};
    spec.restoreRegexes = {"^/home/ann/code/([^/]+/)*\\.[^/]+/", "^/home/ann/code/([^/]+/)*node_modules/"};
    spec.hiddenPaths = {"/home/ann/.ssh", "/home/ann/code/secret.pem"};
    spec.shellInitFiles = {"/home/ann/.zshrc"};
    spec.writeFloor = {"/home/ann/.qv/launchers"};
    return spec;
}

TEST(ProfileEvaluatorTest, DecidesInTheProfileLanguagesOrder) {
    ProfileEvaluator evaluator(Profile::parse(test::sandboxProfile(annSpec())));
    struct Case {
        const char* path;
        bool read;
        bool write;
    };
    // Later matching rules win per operation, so each pair follows sandboxProfile's block order:
    // /home/ann/code/.qvignore is reopened by the project subpath and loses only writing, to the
    // final write-floor regex.
    const Case cases[] = {
        {"/usr/bin/ls", true, false},             // system roots: read-only
        {"/", true, false},                       // the root itself, not what is below it
        {"/var/lib/secret", false, false},        // default deny
        {"/tmp/x", true, true},                   // scratch
        {"/home/ann/Documents/a", false, false},  // personal
        {"/home/ann", false, false},              // the home folder itself
        {"/home/ann/code/main.c", true, true},    // reopened project
        {"/home/ann/code/new-file", true, true},
        {"/home/ann/code/.env", false, false},       // deny pattern at the top
        {"/home/ann/code/a/b/.env", false, false},   // ... and at any depth
        {"/home/ann/code/.git/config", true, true},  // restored dot folder
        {"/home/ann/code/node_modules/x/y.js", true, true},
        {"/home/ann/code/secret.pem", false, false},  // protected path
        {"/home/ann/code/.qvignore", true, false},    // write floor pattern
        {"/home/ann/code/deep/er/.qvignore", true, false},
        {"/home/ann/docs", true, false},    // read-only rule (a missing folder: exact path)
        {"/home/ann/.zshrc", true, false},  // shell init file
        {"/home/ann/.ssh/id_rsa", false, false},
        {"/home/ann/.qv/launchers/x", false, false},
        // file-write* of the system roots outranks the later file* reopening of the project.
        {"/opt/tool/bin/run", true, false},
    };
    for (const Case& c : cases) {
        Access access = evaluator.access(c.path);
        EXPECT_EQ(access.read, c.read) << c.path;
        EXPECT_EQ(access.write, c.write) << c.path;
    }
}

TEST(ProfileEvaluatorTest, WriteRulesOutrankLaterFileRulesOnlyForWriting) {
    // Two pairs of opposite rules on the same paths show that a later file* rule does not undo an
    // earlier file-write* rule for writing, while it still decides reading.
    ProfileEvaluator evaluator(
        Profile::parse("(allow file-write* (subpath \"/w\"))\n"
                       "(deny file* (subpath \"/w\"))\n"
                       "(allow file* (subpath \"/r\"))\n"
                       "(deny file-write* (literal \"/r/f\"))\n"
                       "(allow file* (literal \"/r/f\"))\n"));
    // Writing was allowed by file-write* and not undone by the later file*; reading was denied by
    // that file*.
    EXPECT_EQ(evaluator.access("/w/a"), (Access{false, true}));
    // The later allow file* literal restores reading of /r/f, yet writing stays denied by the
    // earlier file-write* deny.
    EXPECT_EQ(evaluator.access("/r/f"), (Access{true, false}));
    EXPECT_EQ(evaluator.access("/r/g"), (Access{true, true}));
    // No rule matches, and this profile has no (deny default), so the answer is still no access.
    EXPECT_EQ(evaluator.access("/elsewhere"), (Access{false, false}));
}

TEST(ProfileEvaluatorTest, ScopesAgreeWithTheExactDecisionAndFindUniformSubtrees) {
    ProfileEvaluator evaluator(Profile::parse(test::sandboxProfile(annSpec())));
    const char* paths[] = {"/home/ann/code/.env",   "/home/ann/code/src/.env",   "/home/ann/code/src/main.c",
                           "/home/ann/code/.git/x", "/home/ann/code/secret.pem", "/home/ann/code/src/.qvignore"};
    // Each Scope takes its parent, building the chain from / down to src, and must answer exactly
    // as the full evaluator does for paths below it, which the loop checks.
    ProfileEvaluator::Scope root(evaluator, nullptr, "/");
    ProfileEvaluator::Scope home(evaluator, &root, "/home/ann");
    ProfileEvaluator::Scope code(evaluator, &home, "/home/ann/code");
    ProfileEvaluator::Scope src(evaluator, &code, "/home/ann/code/src");
    for (const char* path : paths) {
        // The deepest scope that contains the path is used.
        const ProfileEvaluator::Scope& scope = std::string(path).starts_with("/home/ann/code/src/") ? src : code;
        EXPECT_EQ(scope.access(path), evaluator.access(path)) << path;
    }
    // Inside the project deny patterns and rule files may match: nothing is uniform.
    EXPECT_FALSE(code.uniform());
    EXPECT_FALSE(src.uniform());
    // Denied wherever a rule file lies: the write floor changes nothing there.
    ProfileEvaluator::Scope documents(evaluator, &home, "/home/ann/Documents");
    EXPECT_EQ(documents.uniform(), (Access{false, false}));
    ProfileEvaluator::Scope usr(evaluator, &root, "/usr");
    // Nothing after the system-root rules reaches inside /usr, so the whole subtree has one
    // answer: readable, not writable.
    EXPECT_EQ(usr.uniform(), (Access{true, false}));
    ProfileEvaluator::Scope git(evaluator, &code, "/home/ann/code/.git");
    EXPECT_FALSE(git.uniform());  // a rule file inside .git stays read-only
}

TEST(ProfileEvaluatorTest, TellsTheThreeNetworkTextsApart) {
    for (auto [text, mode] : {std::pair{"full", NetworkMode::full}, std::pair{"local", NetworkMode::local},
                              std::pair{"off", NetworkMode::off}}) {
        test::ProfileSpec spec = annSpec();
        spec.network = text;
        ProfileEvaluator evaluator(Profile::parse(test::sandboxProfile(spec)));
        EXPECT_EQ(evaluator.networkMode(), mode) << text;
        // Only off mode denies a socket path, the name-lookup socket from networkText; full and
        // local deny none.
        auto sockets = evaluator.deniedSocketPaths();
        if (mode == NetworkMode::off)
            EXPECT_EQ(sockets, std::vector<std::string>{"/private/var/run/mDNSResponder"});
        else
            EXPECT_TRUE(sockets.empty()) << text;
    }
    // A profile with no network rule at all reports off, as (deny default) leaves it.
    EXPECT_EQ(ProfileEvaluator(Profile::parse("(version 1)\n(deny default)")).networkMode(), NetworkMode::off);
}

TEST(ProfileEvaluatorTest, RefusesARegularExpressionThatDoesNotCompile) {
    Profile profile = Profile::parse("(deny file*\n  (regex #\"^/a/(\")\n)");
    // Parsing the bad regex succeeded on the line above; the evaluator's constructor is where it
    // is refused.
    EXPECT_THROW(ProfileEvaluator{profile}, ProfileError);
}

}  // namespace
}  // namespace qv::sandbox
