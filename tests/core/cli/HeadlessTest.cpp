#include "core/cli/Headless.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv {
namespace {

TEST(Headless, ChoosesTheCommandLineOnlyForRealArguments) {
    ::unsetenv("XCTestConfigurationFilePath");
    ::unsetenv("XCTestSessionIdentifier");
    ::unsetenv("XCTestBundlePath");
    struct Case {
        std::vector<std::string> arguments;
        bool commandLine;
    };
    const Case cases[] = {
        {{"qv"}, false},
        {{"qv", "list"}, true},
        {{"qv", "-psn_0_1234"}, false},
        {{"qv", "-NSDocumentRevisionsDebugMode", "YES"}, false},
        {{"qv", "--version"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(Headless::isCommandLine(c.arguments), c.commandLine) << c.arguments.back();
}

TEST(Headless, TestRunnerVariablesForceTheGui) {
    ::setenv("XCTestSessionIdentifier", "", 1);
    EXPECT_TRUE(Headless::isRunningTests());
    EXPECT_FALSE(Headless::isCommandLine({"qv", "list"}));
    ::unsetenv("XCTestSessionIdentifier");
    EXPECT_FALSE(Headless::isRunningTests());
}

}  // namespace
}  // namespace qv
