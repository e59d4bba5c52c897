/*
 * Tests the helpers that split NUL-separated process blocks and look up environment values, and
 * the probes that query a live process by pid.
 */
#include "platform/process/ProcessProbes.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace qv {
namespace {

using namespace std::string_literals;

TEST(ProcessProbesTest, ProcBlocksSplitAtNulBytes) {
    EXPECT_TRUE(nulSeparatedStrings("").empty());
    // A trailing NUL ends the last string without adding an empty one, while two NULs in a row
    // yield an empty string between them.
    EXPECT_EQ(nulSeparatedStrings("sh\0-c\0echo hi\0"s), (std::vector<std::string>{"sh", "-c", "echo hi"}));
    EXPECT_EQ(nulSeparatedStrings("a\0\0b"s), (std::vector<std::string>{"a", "", "b"}));
}

TEST(ProcessProbesTest, EnvironmentValuesAreFoundByExactName) {
    const std::string block = "KESTREL_SANDBOX_X=no\0KESTREL_SANDBOX=\0PATH=/bin:/usr/bin\0PATH=/second\0"s;
    // Names must match in full: KESTREL_SANDBOX_X is skipped, an empty value still counts as
    // found, and with a duplicate PATH the first entry wins.
    EXPECT_EQ(environmentValue(block, "KESTREL_SANDBOX"), std::optional<std::string>(""));
    EXPECT_EQ(environmentValue(block, "PATH"), std::optional<std::string>("/bin:/usr/bin"));
    EXPECT_EQ(environmentValue(block, "KESTREL"), std::nullopt);
    EXPECT_EQ(environmentValue("", "PATH"), std::nullopt);
}

TEST(ProcessProbesTest, OwnProcessAnswers) {
    const auto executable = executablePath(getpid());
    ASSERT_TRUE(executable.has_value());
    // The test binary's own name must appear in its executable path, while pids 0 and -1 give
    // empty answers instead of failing.
    EXPECT_NE(executable->find("qv_platform_tests"), std::string::npos);
    EXPECT_FALSE(processArguments(getpid()).empty());
    EXPECT_EQ(executablePath(0), std::nullopt);
    EXPECT_TRUE(processArguments(-1).empty());
    EXPECT_EQ(processEnvironmentValue("PATH", -1), std::nullopt);
}

}  // namespace
}  // namespace qv
