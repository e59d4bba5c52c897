// A recorded session on the real kernel: the sandbox helper confines a child that reads a credential file,
// the denial stream helper reports the kernel's audit record, and the monitor writes the denied log that
// the reader and the index then take back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "core/observe/DeniedIndex.h"
#include "core/observe/ObservationLog.h"
#include "core/observe/ViolationMonitor.h"
#include "support/KernelAudit.h"
#include "support/TempHome.h"

extern char** environ;

namespace qv {
namespace {

using namespace std::chrono_literals;

// Folder of the built helper binaries; the test skips unless both helpers named below are present
// in it.
const std::string helpers = std::string(QV_BUILD_DIR) + "/QV.app/Contents/Helpers/";

// Asks the kernel for its Landlock ABI by calling create_ruleset with the version flag and no
// attribute; a negative result (no Landlock support, or an error) becomes 0, so the ABI check
// below skips.
int landlockAbi() {
    long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : static_cast<int>(abi);
}

// The system readable, devices writable, the project open, everything else denied.
std::string profileFor(const std::string& home, const std::string& work) {
    // The root is listed as a literal so that only "/" itself, not everything under it, joins the
    // roots opened for reading.
    std::string roots = "  (literal \"/\")\n";
    for (const char* root : {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/etc", "/proc", "/sys"}) {
        roots += std::string("  (subpath \"") + root + "\")\n";
    }
    // The profile relies on a later rule taking precedence over an earlier one: the roots are
    // opened and then closed again for writing, and the work folder is allowed after the deny on
    // home even though it lies inside home.
    return "(version 1)\n(deny default)\n(allow process*)\n"
           "(allow file-read-metadata (subpath \"/\"))\n"
           "(allow file*\n" +
           roots +
           ")\n"
           "(deny file-write*\n" +
           roots +
           ")\n"
           "(allow file* (subpath \"/dev\"))\n"
           "(deny file* (subpath \"" +
           home +
           "\"))\n"
           "(allow file* (subpath \"" +
           work + "\"))\n";
}

// Spawns the command with all three standard streams on /dev/null, so the confined cat prints
// nothing into the test output; argv[0] is used as the path, so it must be absolute, and -1 is
// returned if posix_spawn fails.
pid_t spawnQuietly(const std::vector<std::string>& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // posix_spawn takes char* const[], hence the const_cast; the pointers stay valid because
    // `command` outlives the call.
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int result = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

TEST(RecordedSessionTest, ADeniedCredentialReadEndsUpInTheDeniedLogAndTheIndex) {
    for (const char* helper : {"qv-sandbox-exec", "qv-log-stream"}) {
        if (!std::filesystem::exists(helpers + helper)) GTEST_SKIP() << helper << " is not built";
    }
    if (landlockAbi() < 7) GTEST_SKIP() << "the kernel audits Landlock denials from ABI 7 on";
    test::KernelAudit audit;
    // enable returns an empty string when kernel auditing could be switched on, and otherwise a
    // reason that becomes the skip message.
    if (auto reason = audit.enable(); !reason.empty()) GTEST_SKIP() << reason;

    test::TempHome home;
    std::string credentials = home.write(".aws/credentials", "[default]\naws_secret_access_key = x\n");
    std::string work = home.mkdir("project");
    std::string profile = home.write("session/profile.sb", profileFor(home.path(), work));
    std::string log = home / "Library/Logs/qv/abc.denied.log";

    // Pairing the built stream helper with the standard arguments makes the monitor read the same
    // stream a real session would.
    ViolationMonitor monitor({.home = home.path(),
                              .logURL = log,
                              .lookup = {},
                              .command = {helpers + "qv-log-stream", LogCommand::standard().arguments},
                              .probes = {}});
    monitor.writeHeader("Work", "exec");
    // A false start here is treated as a limit of the machine, not as a test failure.
    if (!monitor.start(3.0)) GTEST_SKIP() << "qv-log-stream cannot read kernel audit records";

    // The -D pairs hand HOME and WORK to the profile; cat, the confined command, tries to read the
    // credential file that the profile denies.
    pid_t child = spawnQuietly({helpers + "qv-sandbox-exec", "-f", profile, "-D", "HOME=" + home.path(), "-D",
                                "WORK=" + work, "/bin/cat", credentials});
    ASSERT_GT(child, 0);
    // The spawned pid is watched as the session root, so the denial raised by the child's read is
    // tied to this session.
    monitor.watch(child);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A nonzero exit from cat is the sign that the kernel refused the read.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "cat read the credentials";
    // The entry line is written as the denial is recorded.
    for (int attempt = 0; attempt < 100 && test::readFile(log).find("credentials") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(50ms);
    }
    // The loop above waits up to 100 tries of 50 ms, about five seconds, for the entry line,
    // because the audit record arrives on its own schedule; stopping earlier could miss it.
    auto records = monitor.stop();

    auto record = std::find_if(records.begin(), records.end(), [&](const ObservedAccess& access) {
        return access.operation == "file-read-data" && access.target == credentials;
    });
    ASSERT_NE(record, records.end()) << test::readFile(log);
    // Only the confined command's name is recorded, not the sandbox helper's.
    EXPECT_EQ(record->processes, std::vector<std::string>{"cat"});
    EXPECT_GE(record->count, 1);

    std::string text = test::readFile(log);
    // The header is "=== ", a local date and time, the session's label and, in parentheses, its
    // kind.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^=== \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} Work \(exec\)\n)")))
        << text;
    // Each entry line holds the time, the operation, the target with the home folder shown as "~",
    // and the process names in brackets, separated by two spaces.
    EXPECT_TRUE(
        std::regex_search(text, std::regex(R"(\n\d{2}:\d{2}:\d{2}  file-read-data  ~/\.aws/credentials  \[cat\]\n)")))
        << text;
    // The footer totals accesses and distinct targets, and the text ends with a blank line.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n--- \d+ denied accesses, \d+ distinct targets\n\n$)"))) << text;

    // Parsing is given the home folder so that "~" turns back into the full path that the index is
    // keyed by.
    auto sessions = ObservationLog::parse(text, home.path());
    ASSERT_EQ(sessions.size(), 1u);
    // The index is built from the accesses of all sessions together with the number of sessions.
    DeniedIndex index(ObservationLog::accesses(sessions), static_cast<int64_t>(sessions.size()));
    ASSERT_TRUE(index.byPath.contains(credentials));
    // The parent folder lists the denied entry by name below it and counts one denial.
    EXPECT_EQ(index.childNames[home / ".aws"], std::set<std::string>{"credentials"});
    EXPECT_EQ(index.counts[home / ".aws"], 1);
}

}  // namespace
}  // namespace qv
