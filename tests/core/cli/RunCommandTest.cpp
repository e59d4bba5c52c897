/*
 * Tests the helpers of the run subcommand. It covers parsing its words into a mode, work folders
 * and a program command, and choosing what a dry run prints. It also covers the refusal text for
 * an already running copy, the summary of accesses the sandbox denied, and classify, which reads
 * paths one per line and prints the access each gets under a policy.
 */
#include "core/cli/RunCommand.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv {
namespace {

using Headless::DryOutput;
using Headless::RunArguments;

TEST(RunCommandTest, ArgumentParsing) {
    // Relative folder arguments are joined onto this folder.
    const std::string cwd = "/work/here";
    struct Case {
        std::vector<std::string> words;
        bool dry;
        std::optional<RunArguments> arguments;
        std::optional<std::string> unknown;
    };
    // The RunArguments fields are, in order: mode, folders, command after "--", and the observe
    // flag. No words or only options give nothing, and an unknown option is reported instead of
    // arguments. "--rules" is refused outside dry mode and "--observe" inside it. "-x" after the
    // mode is a folder. After "--" the rest is the command, with a further "--" dropped. "."
    // becomes the folder itself, and "~/p" stays unexpanded.
    const std::vector<Case> cases = {
        {{}, false, std::nullopt, std::nullopt},
        {{"--observe"}, false, std::nullopt, std::nullopt},
        {{"code", "--verbose"}, false, std::nullopt, "--verbose"},
        {{"code", "--rules"}, false, std::nullopt, "--rules"},
        {{"code", "--observe"}, true, std::nullopt, "--observe"},
        {{"code", "-x"}, false, RunArguments{"code", {"/work/here/-x"}, {}, false}, std::nullopt},
        {{"exec", "--", "ls", "--", "-l"}, false, RunArguments{"exec", {}, {"ls", "-l"}, false}, std::nullopt},
        {{"code", "--", "--observe"}, false, RunArguments{"code", {}, {"--observe"}, false}, std::nullopt},
        {{"--observe", "code", "~/p", "q", "/abs"},
         false,
         RunArguments{"code", {"~/p", "/work/here/q", "/abs"}, {}, true},
         std::nullopt},
        {{"code", "--sbpl", "--rules", "."}, true, RunArguments{"code", {"/work/here"}, {}, false}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = Headless::parseRunArguments(c.words, c.dry, cwd);
        // Both results are compared in every case, so a case expecting arguments also expects no
        // unknown option, and the reverse.
        EXPECT_EQ(parsed.arguments, c.arguments) << ::testing::PrintToString(c.words);
        EXPECT_EQ(parsed.unknownOption, c.unknown) << ::testing::PrintToString(c.words);
    }
}

TEST(RunCommandTest, DryOutputChoice) {
    // A plain dry run prints the tree. The flags rank --sbpl over --rules over --classify whatever
    // their order, and words after "--" are scanned too.
    EXPECT_EQ(Headless::dryOutput({"code"}), DryOutput::tree);
    EXPECT_EQ(Headless::dryOutput({"code", "--classify"}), DryOutput::classify);
    EXPECT_EQ(Headless::dryOutput({"code", "--classify", "--rules"}), DryOutput::rules);
    EXPECT_EQ(Headless::dryOutput({"code", "--rules", "--sbpl"}), DryOutput::sbpl);
    EXPECT_EQ(Headless::dryOutput({"code", "--", "--rules"}), DryOutput::rules);
}

TEST(RunCommandTest, RunningCopyRefusal) {
    SandboxRunner::RunningInstance copy;
    copy.name = "Editor";
    copy.pid = 412;
    // A pid marks a copy running outside the sandbox, and the message quotes it.
    EXPECT_EQ(Headless::runningCopyMessage(copy),
              "Editor is already running outside the sandbox (pid 412), and the folder would open there with no "
              "sandbox at all. Quit it first, then run this again.");
    copy.pid.reset();
    // A confined copy without a pid is put down to an earlier qv session.
    copy.confined = true;
    EXPECT_EQ(Headless::runningCopyMessage(copy),
              "Editor is already running in an earlier qv session, and the folder would open there under that "
              "session's rules. Quit it first, then run this again.");
}

TEST(RunCommandTest, SummaryOfDeniedAccesses) {
    std::ostringstream none;
    // No observed accesses produce no output at all, not even a header.
    Headless::printObserved({}, "/home/ann", none);
    EXPECT_EQ(none.str(), "");

    std::vector<ObservedAccess> observed;
    observed.push_back({"file-read-data", "/home/ann/.ssh/id", 123456, {}, {}, {}});
    observed.push_back({"file-write-create-with-a-long-name", "/home/annex/x", 2, {}, {}, {}});
    // Twenty-nine entries of count 1 make 31 distinct targets and a total of 123456 + 2 + 29 =
    // 123487.
    for (int i = 0; i < 29; ++i) observed.push_back({"network-outbound", "/t" + std::to_string(i), 1, {}, {}, {}});
    std::ostringstream out;
    Headless::printObserved(observed, "/home/ann", out);
    const std::string text = out.str();
    // Counts are right-aligned to eight columns and operations padded to 24, with a longer name
    // simply running over. Only paths inside the home folder get "~". "/home/annex" keeps its full
    // path because the home prefix must end at a separator.
    EXPECT_TRUE(
        text.starts_with("\nqv: 123487 denied accesses, 31 distinct targets\n"
                         "  123456x  file-read-data          ~/.ssh/id\n"
                         "      2x  file-write-create-with-a-long-name  /home/annex/x\n"
                         "      1x  network-outbound        /t0\n"))
        << text;
    // Thirty entries are listed, /t0 to /t27 among them, and the remaining one of the 31 is summed
    // up as "... and 1 more".
    EXPECT_TRUE(text.ends_with("  /t27\n  ... and 1 more\n")) << text;
}

TEST(RunCommandTest, ClassifyAnswersEachPathLine) {
    test::TempHome home;
    home.mkdir("proj");
    Policy policy;
    policy.home = home.path();
    policy.allowedPaths = {home / "proj"};
    policy.hiddenPaths = {home / ".ssh"};
    // Comment, blank and whitespace-only lines are skipped and a trailing "\r" is dropped. "~"
    // expands to the home folder, and "proj" is taken relative to the given folder.
    std::istringstream in("  # a comment\n\n   \n~/proj/src\nproj\n~/.ssh/id_rsa\r\n/nowhere/at/all\n");
    std::ostringstream out;
    Headless::classify(policy, home.path(), in, out);
    const std::string h = home.path();
    // Each output line holds the access, the resolved path and the policy entry that decided it,
    // separated by tabs. "rw" means allowed, "--" means hidden, and "-" stands for no matching
    // entry.
    EXPECT_EQ(out.str(), "rw\t" + h + "/proj/src\t" + h + "/proj\n" +         //
                             "rw\t" + h + "/proj\t" + h + "/proj\n" +         //
                             "--\t" + h + "/.ssh/id_rsa\t" + h + "/.ssh\n" +  //
                             "--\t/nowhere/at/all\t-\n");
}

}  // namespace
}  // namespace qv
