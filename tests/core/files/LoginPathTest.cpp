/*
 * Tests LoginPath, which chooses the folders searched for commands, either from the inherited PATH
 * or from the shell's answer. The fixture installs four fake sources through useSources and counts
 * each shell query in shellStarts_. TearDown puts the system sources back, and reset clears the
 * answers cached per home before and after each test. The cases cover when the inherited PATH is
 * trusted, caching per home, widening to the shell's folders when a command is missing, and the
 * rules for finding executables.
 */
#include "core/files/LoginPath.h"

#include <sys/stat.h>

#include <atomic>

#include <gtest/gtest.h>

#include "support/TempHome.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;
using test::TempHome;

// Replaces where the answers come from for one test and counts the login shell starts.
class LoginPathTest : public ::testing::Test {
protected:
    // Clears the cached answers so one test's results cannot leak into the next.
    void SetUp() override { LoginPath::reset(); }
    void TearDown() override {
        LoginPath::useSources(LoginPath::systemSources());
        LoginPath::reset();
    }

    // The four callables go in order: shell query taking the home, command-line check, terminal
    // check and environment PATH. The shell callable bumps shellStarts_ on every call.
    void use(bool commandLine, bool terminal, std::optional<std::string> environment,
             std::optional<std::string> shell) {
        LoginPath::useSources({[this, shell](const std::string&) {
                                   ++shellStarts_;
                                   return shell;
                               },
                               [commandLine] { return commandLine; }, [terminal] { return terminal; },
                               [environment] { return environment; }});
    }
    // Writes a shell script under the temporary home and marks it executable with 0755, so lookup
    // can find it.
    std::string tool(const std::string& relative) {
        const std::string path = home_.write(relative, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    TempHome home_;
    std::atomic<int> shellStarts_{0};
};

TEST_F(LoginPathTest, UsesTheInheritedPathOnlyForTheCommandLineInATerminal) {
    struct Case {
        bool commandLine;
        bool terminal;
        std::optional<std::string> environment;
        LoginPath::Answer expected;
    };
    // The inherited PATH is used, with empty entries dropped and the flag true, only when both
    // checks are true and the value is neither empty, absent nor fallbackPATH. Every other case
    // takes the shell's "/shell" with the flag false.
    const std::vector<Case> cases = {
        {true, true, "/a::/b:", {{"/a", "/b"}, true}}, {false, true, "/a", {{"/shell"}, false}},
        {true, false, "/a", {{"/shell"}, false}},      {true, true, LoginPath::fallbackPATH, {{"/shell"}, false}},
        {true, true, "", {{"/shell"}, false}},         {true, true, std::nullopt, {{"/shell"}, false}},
    };
    for (const Case& c : cases) {
        LoginPath::reset();
        use(c.commandLine, c.terminal, c.environment, "/shell");
        EXPECT_EQ(LoginPath::answer(home_.path()), c.expected)
            << c.commandLine << c.terminal << c.environment.value_or("-");
    }
}

TEST_F(LoginPathTest, CachesPerHomeUntilReset) {
    use(false, false, std::nullopt, std::nullopt);
    // With no inherited PATH and no shell answer, the result is the fallback folder list.
    const LoginPath::Answer fallback{{"/usr/bin", "/bin", "/usr/sbin", "/sbin"}, false};
    EXPECT_EQ(LoginPath::answer("/h1"), fallback);
    // The second call for /h1 is served from the cache, so the shell was asked once. A new home
    // asks again, and reset empties the cache.
    EXPECT_EQ(LoginPath::answer("/h1"), fallback);
    EXPECT_EQ(shellStarts_, 1);
    LoginPath::answer("/h2");
    EXPECT_EQ(shellStarts_, 2);
    LoginPath::reset();
    LoginPath::answer("/h1");
    EXPECT_EQ(shellStarts_, 3);
}

TEST_F(LoginPathTest, WidensAnInheritedPathOnceWhenItMissesACommand) {
    const std::string inherited = home_.mkdir("inherited");
    const std::string shellOnly = home_.mkdir("shell-only");
    tool("inherited/git");
    const std::string node = tool("shell-only/node");
    // The inherited PATH holds only git's folder, while the shell answer lists shellOnly on both
    // sides of inherited.
    use(true, true, inherited, shellOnly + ":" + inherited + ":" + shellOnly);

    EXPECT_EQ(LoginPath::executable("git", home_.path()), inherited + "/git");
    // git is found on the inherited PATH, so no shell is started.
    EXPECT_EQ(shellStarts_, 0);
    EXPECT_EQ(LoginPath::executable("node", home_.path()), node);
    EXPECT_EQ(shellStarts_, 1);
    // Missing node started the shell once. The widened answer keeps inherited first, then the
    // shell's folders other than inherited with repeats kept, and its flag turns false.
    EXPECT_EQ(LoginPath::answer(home_.path()), (LoginPath::Answer{{inherited, shellOnly, shellOnly}, false}));
    EXPECT_EQ(LoginPath::executable("missing", home_.path()), std::nullopt);
    // After widening once, a further miss does not ask the shell again.
    EXPECT_EQ(shellStarts_, 1);
}

TEST_F(LoginPathTest, AShellWithoutAnswerLeavesTheInheritedAnswer) {
    use(true, true, "/nowhere", std::nullopt);
    EXPECT_EQ(LoginPath::executable("missing", home_.path()), std::nullopt);
    // The shell gave no answer, so the miss could not widen anything and the inherited answer
    // stays, still marked true.
    EXPECT_EQ(LoginPath::answer(home_.path()), (LoginPath::Answer{{"/nowhere"}, true}));
    EXPECT_EQ(LoginPath::widenedDirectories(home_.path()), Lines{"/nowhere"});
}

TEST_F(LoginPathTest, FindsExecutableFilesAndPassesOverFolders) {
    const std::string first = home_.mkdir("first");
    const std::string second = home_.mkdir("second");
    // first/tool is a folder and first/plain lacks execute permission, so lookup must pass over
    // both and take second's files.
    home_.mkdir("first/tool");
    home_.write("first/plain", "not executable");
    const std::string found = tool("second/tool");
    tool("second/plain");
    use(false, false, std::nullopt, first + ":" + second);

    EXPECT_EQ(LoginPath::executable("tool", home_.path()), found);
    EXPECT_EQ(LoginPath::executable("plain", home_.path()), home_ / "second/plain");
    // A text with a slash is checked as a path itself: an executable file is returned, while a
    // folder or a missing file is not.
    EXPECT_EQ(LoginPath::executable(found, home_.path()), found);
    EXPECT_EQ(LoginPath::executable(first, home_.path()), std::nullopt);
    // The answer is cached by now, so path lookups and unknown names must not ask the shell again.
    const int startsBefore = shellStarts_;
    EXPECT_EQ(LoginPath::executable(home_ / "missing/tool", home_.path()), std::nullopt);
    EXPECT_EQ(LoginPath::executable(" tool", home_.path()), std::nullopt);
    EXPECT_EQ(shellStarts_, startsBefore);

    // installed gives the keys whose command resolves, either as a name on the search folders or
    // as an executable path. An app with no command or an unknown one is left out.
    AppTable apps;
    apps["a"].command = "tool";
    apps["b"].command = "missing";
    apps["c"];
    apps["d"].command = found;
    EXPECT_EQ(LoginPath::installed(apps, home_.path()), (std::set<std::string>{"a", "d"}));
}

TEST(LoginPathText, SplitsPathTextsAndChecksInheritance) {
    EXPECT_EQ(LoginPath::directories("/a::/b:"), (Lines{"/a", "/b"}));
    EXPECT_EQ(LoginPath::directories("/a:/a"), (Lines{"/a", "/a"}));
    EXPECT_EQ(LoginPath::directories(""), Lines{});
    EXPECT_EQ(LoginPath::inheritedPATH(true, true, "/x"), "/x");
    EXPECT_EQ(LoginPath::inheritedPATH(true, true, "/usr/bin:/bin:/usr/sbin:/sbin"), std::nullopt);
    EXPECT_EQ(LoginPath::inheritedPATH(false, true, "/x"), std::nullopt);
}

}  // namespace
}  // namespace qv
