// The built qv binary on a temporary home: the dispatcher's texts, statuses and odd arguments.
#include "QvProcess.h"

#include "platform/bundle/BundleInfo.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

using test::QvResult;
using test::runQv;
using test::TempHome;

// Expected outputs are read from files in the source tree, so a change to a text means changing
// its fixture.
std::string fixture(const std::string& name) {
    return test::readFile(std::string(QV_SOURCE_DIR) + "/tests/core/cli/fixtures/" + name);
}

class CommandLineTest : public ::testing::Test {
protected:
    // gtest builds a fresh fixture for every test, so each test gets its own TempHome; all tests
    // skip when the binary is missing.
    void SetUp() override {
        if (!std::filesystem::exists(test::qvBinary())) GTEST_SKIP() << "the qv binary is not built";
    }
    TempHome home;
};

TEST_F(CommandLineTest, UsageHelpVersionAndBriefing) {
    const std::string usage = fixture("usage.txt");
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out;
    };
    // Every usage case prints the same usage text on stdout and nothing on stderr. An explicit
    // help request exits 0, and "-h" ignores any words after it. Unknown or empty words, and
    // commands that lack their required arguments, exit 64.
    const std::vector<Case> cases = {
        {{"--help"}, 0, usage},
        {{"-h", "whatever", "else"}, 0, usage},
        {{"prompt"}, 0, fixture("agent-prompt.txt")},
        {{"nosuch"}, 64, usage},
        {{""}, 64, usage},
        {{"launch"}, 64, usage},
        {{"run"}, 64, usage},
        {{"run", "--observe"}, 64, usage},
        {{"dry"}, 64, usage},
    };
    for (const auto& c : cases) {
        const QvResult result = runQv(c.words, home.path());
        EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.words);
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.words);
        EXPECT_EQ(result.err, "") << ::testing::PrintToString(c.words);
        // An unknown first word must not create the ".qv" store in the home.
        if (c.words == std::vector<std::string>{"nosuch"}) {
            EXPECT_FALSE(std::filesystem::exists(home / ".qv"))
                << "a word that names no launcher leaves the store alone";
        }
    }

    const BundleInfo bundle = BundleInfo::read(std::string(QV_BUILD_DIR) + "/QV.app");
    // The expected version line comes from the bundle in the build folder: "qvd " for a debug
    // identity, otherwise "qv ", then the short version.
    const std::string version = (bundle.isDebugIdentity() ? "qvd " : "qv ") + bundle.shortVersion + "\n";
    EXPECT_EQ(runQv({"-v"}, home.path()).out, version);
    EXPECT_EQ(runQv({"--version"}, home.path()).out, version);
}

TEST_F(CommandLineTest, BareStartInATerminalWithoutDisplayShowsUsage) {
    if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
    auto environment = test::baseEnvironment(home.path());
    // script runs qv on a pseudo-terminal with the typescript sent to /dev/null, so qv sees a
    // terminal while baseEnvironment gives it no display variables; what qv writes on the terminal
    // arrives in result.out.
    const QvResult result = test::runProgram("/usr/bin/script", {"-qefc", test::qvBinary(), "/dev/null"}, environment);
    EXPECT_EQ(result.status, 64);
    EXPECT_TRUE(result.out.starts_with("qv - run apps in a macOS seatbelt sandbox")) << result.out;
}

TEST_F(CommandLineTest, UnknownOptionsAndOddArgumentsNeverCrash) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string err;
    };
    // A word that looks like an option after the launcher name is refused with 64; for
    // create-launcher, even "--" and "--help" are unknown options. doctor with a name that matches
    // no launcher, the empty name included, exits 65 with the lookup message on stderr.
    const std::vector<Case> cases = {
        {{"run", "code", "--verbose"}, 64, "qv: unknown option --verbose - flags for the app go after \"--\"\n"},
        {{"run", "code", "--rules"}, 64, "qv: unknown option --rules - flags for the app go after \"--\"\n"},
        {{"dry", "code", "--observe"}, 64, "qv: unknown option --observe - flags for the app go after \"--\"\n"},
        {{"create-launcher", "term", "--"}, 64, "qv: unknown option --\n"},
        {{"create-launcher", "term", "--help"}, 64, "qv: unknown option --help\n"},
        {{"doctor", "nosuch"},
         65,
         "qv: there is no launcher called \"nosuch\". Run \"qv list\" to see the ones you have.\n"},
        {{"doctor", ""}, 65, "qv: there is no launcher called \"\". Run \"qv list\" to see the ones you have.\n"},
    };
    for (const auto& c : cases) {
        const QvResult result = runQv(c.words, home.path());
        EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.words);
        EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.words);
    }
    // A flag given to doctor, before or after a name, gives doctor's own usage on stdout.
    for (const auto& words : std::vector<std::vector<std::string>>{{"doctor", "-x"}, {"doctor", "work", "-v"}}) {
        const QvResult result = runQv(words, home.path());
        EXPECT_EQ(result.status, 64);
        EXPECT_EQ(result.out, "usage: qv doctor [<launcher>]\n");
    }

    const std::string longWord(100000, 'a');  // below the kernel's limit for one argument
    const std::string bytes = "\xff\xfe\xc3(";
    // Only the status is checked. One of these refusal statuses shows that qv exited normally,
    // whereas a crash by signal would show up as 128 + signal through statusOf.
    for (const auto& words : std::vector<std::vector<std::string>>{{longWord},
                                                                   {bytes},
                                                                   {"launch", bytes},
                                                                   {"launch", "--id", bytes},
                                                                   {"doctor", bytes},
                                                                   {"run", bytes},
                                                                   {"dry", "exec", bytes},
                                                                   {"create-launcher", bytes, bytes},
                                                                   {"launch", "--id", longWord}}) {
        const QvResult result = runQv(words, home.path());
        EXPECT_TRUE(result.status == 64 || result.status == 65 || result.status == 66)
            << result.status << " for " << words.front().substr(0, 20) << " ... " << words.back().substr(0, 20);
    }
}

}  // namespace
}  // namespace qv
