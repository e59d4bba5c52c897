/*
 * Checks the sandbox denial monitor, both as a set of small functions (line parsing, process-name
 * matching, the refresh schedule, pid aging) and as whole sessions run against a fake log tool.
 * The fake tool is a shell that prints "subscribed" and then passes on whatever the test writes
 * into a FIFO. Each session test follows the same order: start the monitor, watch a session root,
 * open the FIFO for writing, write the lines, close the FIFO to end the tool, and call stop to
 * collect the records. Opening the FIFO for writing blocks until the tool opens it for reading, so
 * it must come after start. SessionTree supplies a real shell with a real child, so that denials
 * can be tied to the session through the parent chain.
 */
#include "core/observe/ViolationMonitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/TempHome.h"

extern char** environ;

namespace qv {
namespace {

using namespace std::chrono_literals;

// Builds one denial line as the compact stream prints it: stamp, level, kernel sender, then
// "Sandbox: name(pid) deny(1) operation target" and a line feed; the pid is int64_t so that
// out-of-range pids can be written.
std::string line(const std::string& process, int64_t pid, const std::string& operation, const std::string& target,
                 const std::string& stamp = "2026-12-14 09:05:09.123456") {
    return stamp + " E  kernel[0:0] Sandbox: " + process + "(" + std::to_string(pid) + ") deny(1) " + operation + " " +
           target + "\n";
}

// No file actions are set, so the child shares the test's standard streams; a failed spawn is
// recorded as a test failure and returns -1.
pid_t spawn(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// A stand-in for the log tool: says it is subscribed, then prints what the test writes into a FIFO. It
// ignores SIGTERM so that lines the test wrote are never lost when the monitor stops it.
class FakeLogTool {
public:
    // mkfifo fails if the path already exists, so each tool needs a folder of its own.
    explicit FakeLogTool(const std::string& folder) : fifo_(folder + "/feed") {
        EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    }
    ~FakeLogTool() { close(); }

    LogCommand command() const {
        // The FIFO path comes in as $0 after the -c script; `trap '' TERM` makes the shell ignore
        // SIGTERM, and exec keeps that setting while cat replaces the shell.
        return LogCommand{"/bin/sh", {"-c", "trap '' TERM; echo subscribed; exec cat \"$0\"", fifo_}};
    }
    // Once the monitor has started the tool.
    void open() { fd_ = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC); }
    // ASSERT inside a void function only returns from write, so a missing descriptor or a short
    // write fails the test without aborting it.
    void write(const std::string& text) {
        ASSERT_GE(fd_, 0);
        ASSERT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The tool ends once the test closes its end.
    void close() {
        // Resetting the descriptor to -1 makes a second close, such as the one in the destructor,
        // do nothing.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    std::string fifo_;
    int fd_ = -1;
};

// A session: a shell whose child sleeps.
class SessionTree {
public:
    // `sleep 30 & wait` keeps the shell alive as root with sleep as its child; the process table
    // is polled up to 200 times at 10 ms, about two seconds, for an entry named sleep whose parent
    // is the root.
    SessionTree() {
        root = spawn({"/bin/sh", "-c", "sleep 30 & wait"});
        for (int attempt = 0; attempt < 200 && child <= 0; ++attempt) {
            for (const auto& entry : processTable()) {
                if (entry.parent == root && entry.name == "sleep") child = entry.pid;
            }
            if (child <= 0) std::this_thread::sleep_for(10ms);
        }
        EXPECT_GT(child, 0);
    }
    ~SessionTree() {
        // The sleep is killed first and the root after it; only the root is reaped, because the
        // sleep is not this process's child.
        if (child > 0) ::kill(child, SIGKILL);
        ::kill(root, SIGKILL);
        ::waitpid(root, nullptr, 0);
    }

    pid_t root = -1;
    pid_t child = -1;
};

// Returns the pid of a process that has already exited and been reaped, so it is gone from the
// process table and its parent chain cannot be followed.
pid_t exitedProcess() {
    pid_t pid = spawn({"/bin/true"});
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// No probes are set; leaving `log` empty means that no denied log is kept.
ViolationMonitor::Options options(const test::TempHome& home, const FakeLogTool& tool,
                                  std::optional<std::string> log = std::nullopt, PathLookup lookup = {}) {
    return ViolationMonitor::Options{
        .home = home.path(),
        .logURL = std::move(log),
        .lookup = std::move(lookup),
        .command = tool.command(),
        .probes = {},
    };
}

// One "operation target" string per record, in the order stop returned them.
std::vector<std::string> targets(const std::vector<ObservedAccess>& records) {
    std::vector<std::string> result;
    for (const auto& record : records) result.push_back(record.operation + " " + record.target);
    return result;
}

TEST(ViolationMonitorTest, ParsesDenialLines) {
    Date now = std::chrono::system_clock::now();
    // Text before "Sandbox:" is ignored, the process name may hold spaces, and the target keeps
    // its inner space but loses the trailing spaces and tab; with no stamp, the given time is
    // used, and the repeat count is 1.
    auto violation = ViolationMonitor::parse("xx Sandbox: my app(123) deny(1) file-read-data  /a b \t", now);
    ASSERT_TRUE(violation);
    EXPECT_EQ(*violation, (Violation{now, "my app", 123, "file-read-data", "/a b", 1}));

    // The "2 duplicate reports for" prefix sets repeats to 2, and the stamp is read as local time,
    // with ".5" becoming 500000 microseconds.
    auto repeated = ViolationMonitor::parse(
        "2026-12-14 09:05:09.5 E  kernel[0:0] 2 duplicate reports for Sandbox: cat(7) deny(1) file-read-data /x", now);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->repeats, 2);
    EXPECT_EQ(repeated->process, "cat");
    LocalCalendar calendar;
    EXPECT_EQ(repeated->date, calendar.date({2026, 12, 14, 9, 5, 9, 500000}));

    // "report" in the singular is accepted, a count too large to fit falls back to 1, and a line
    // without the prefix counts once.
    EXPECT_EQ(ViolationMonitor::repeatCount("1 duplicate report for Sandbox: x(1) deny(1) a b"), 1);
    EXPECT_EQ(ViolationMonitor::repeatCount("3 duplicate reports for Sandbox: x(1) deny(1) a b"), 3);
    EXPECT_EQ(ViolationMonitor::repeatCount("99999999999999999999 duplicate reports for Sandbox:"), 1);
    EXPECT_EQ(ViolationMonitor::repeatCount("Sandbox: x(1) deny(1) a b"), 1);

    // Each of these is refused: a pid of 2147483648 (one past the largest 32-bit signed value), a
    // pid in non-ASCII digits, a missing target, "allow" in place of "deny", a target that is not
    // UTF-8, and a line with no denial at all.
    for (const std::string bad : {
             "Sandbox: cat(2147483648) deny(1) file-read-data /x",
             "Sandbox: cat(\u0661\u0662) deny(1) file-read-data /x",
             "Sandbox: cat(12) deny(1) file-read-data",
             "Sandbox: cat(12) allow(1) file-read-data /x",
             "Sandbox: cat(12) deny(1) file-read-data /\xff",
             "subscribed",
         }) {
        EXPECT_FALSE(ViolationMonitor::parse(bad, now)) << bad;
    }
    // A time stamp that does not exist gives the time of reading.
    auto undated = ViolationMonitor::parse("2025-13-45 10:00:00.1 Sandbox: cat(12) deny(1) op /x", now);
    ASSERT_TRUE(undated);
    EXPECT_EQ(undated->date, now);
}

TEST(ViolationMonitorTest, MatchesKnownProcessNames) {
    // By these cases a name matches when it and a known name start the same way in either
    // direction: "nodejs" begins with "node", "nod" and "Code" are beginnings of known names,
    // while "xnode" is not; the empty known name matches nothing, and an empty name never matches.
    const std::set<std::string> names = {"node", "Code Helper", ""};
    struct Case {
        const char* name;
        bool matches;
    };
    for (const auto& [name, matches] : std::vector<Case>{{"node", true},
                                                         {"nodejs", true},
                                                         {"nod", true},
                                                         {"Code Helper (GPU)", true},
                                                         {"Code", true},
                                                         {"git", false},
                                                         {"", false},
                                                         {"xnode", false}}) {
        EXPECT_EQ(ViolationMonitor::matchesKnownProcess(name, names), matches) << name;
    }
}

TEST(ViolationMonitorTest, RefreshesEveryTickForFiveSecondsThenEveryTwo) {
    std::vector<int64_t> ticks;
    // Ticks 1 to 41 are tried: every tick up to 20 refreshes, and after that only every eighth,
    // giving 24, 32 and 40.
    for (int64_t tick = 1; tick <= 41; ++tick) {
        if (ViolationMonitor::refreshesOnTick(tick)) ticks.push_back(tick);
    }
    EXPECT_EQ(ticks, (std::vector<int64_t>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                           13, 14, 15, 16, 17, 18, 19, 20, 24, 32, 40}));
}

TEST(ViolationMonitorTest, SessionPidsForgetProcessesGoneForAMinute) {
    SessionPids pids;
    Date start = std::chrono::system_clock::now();
    // Each mark records when every given pid was last seen: 101 was last seen at the start and is
    // kept at +59 s but dropped at +60 s; 102 was last seen at +30 s and is gone by +200 s.
    pids.mark({100, 101, 102}, start);
    pids.mark({100, 102}, start + 30s);
    pids.mark({100}, start + 59s);
    EXPECT_EQ(pids.seen.size(), 3u);
    pids.mark({100}, start + 60s);
    EXPECT_EQ(pids.seen.size(), 2u);
    EXPECT_FALSE(pids.seen.contains(101));
    pids.mark({100}, start + 200s);
    // The root is marked at every refresh and never ages out.
    EXPECT_EQ(pids.seen.size(), 1u);
    EXPECT_TRUE(pids.seen.contains(100));
}

TEST(ViolationMonitorTest, RecordsTheSessionsDenialsAndWritesTheDeniedLog) {
    test::TempHome home;
    FakeLogTool tool(home.mkdir("tool"));
    SessionTree session;
    std::string log = home / "Library/Logs/qv/abc.denied.log";
    // The log lies in folders that do not exist yet inside the temporary home, so the monitor
    // creates them.
    ViolationMonitor monitor(options(home, tool, log));
    monitor.writeHeader("Editor", "code");
    ASSERT_TRUE(monitor.start(3.0));
    monitor.watch(session.root);
    // The open waits for the tool's cat to open the FIFO, so it comes after start.
    tool.open();

    std::string credentials = home / ".aws/credentials";
    tool.write(line("cat", session.root, "file-read-data", credentials, "2026-12-14 09:05:09.100000"));
    // Four duplicate reports from the child add 4 to the single earlier report, giving the count
    // of 5 and the process list cat, then sleep.
    tool.write("2026-12-14 09:05:10.000000 E  kernel[0:0] 4 duplicate reports for Sandbox: sleep(" +
               std::to_string(session.child) + ") deny(1) file-read-data " + credentials + "\n");
    // Someone else's denial: its parents lead to pid 1 without meeting the session.
    tool.write(line("gtest", ::getpid(), "file-read-data", "/etc/outside"));
    // Garbage, bytes that are not UTF-8 and an out-of-range pid are all skipped, and the lines
    // after them are still read.
    tool.write("garbage\n\xff\xfe\n" + line("cat", 2147483648, "file-read-data", "/x"));
    // A line split over two chunks.
    std::string split = line("sleep", session.child, "file-write-data", "/B", "2026-12-14 09:05:11.000000");
    // The pause between the two halves makes the monitor receive the line in two reads, so it has
    // to keep the first part until the line feed comes.
    tool.write(split.substr(0, 20));
    std::this_thread::sleep_for(50ms);
    tool.write(split.substr(20));
    tool.write(line("git", session.child, "file-read-data", "/A", "2026-12-14 09:05:12.000000"));
    // This line has the default stamp; the /B record is still dated and logged from its first
    // report, the split line at 09:05:11.
    tool.write(line("git", session.child, "file-write-data", "/B"));
    tool.write(line("cat", session.root, "file-read-data", "/A"));
    // Text after the last line feed is never handled.
    tool.write(line("cat", session.root, "file-read-data", "/unfinished").substr(0, 70));
    // Closing the FIFO ends cat, and with it the tool's output.
    tool.close();

    auto records = monitor.stop();
    ASSERT_EQ(targets(records),
              (std::vector<std::string>{"file-read-data " + credentials, "file-read-data /A", "file-write-data /B"}));
    EXPECT_EQ(records[0].count, 5);
    EXPECT_EQ(records[0].processes, (std::vector<std::string>{"cat", "sleep"}));
    LocalCalendar calendar;
    EXPECT_EQ(records[0].first, calendar.date({2026, 12, 14, 9, 5, 9, 100000}));
    EXPECT_EQ(records[0].last, calendar.date({2026, 12, 14, 9, 5, 10}));
    // The /A record lists git before cat because git reported it first.
    EXPECT_EQ(records[1].processes, (std::vector<std::string>{"git", "cat"}));

    std::string text = test::readFile(log);
    ASSERT_TRUE(text.starts_with("=== ")) << text;
    EXPECT_TRUE(text.find(" Editor (code)\n") != std::string::npos) << text;
    // After the header comes one entry per distinct operation and target, in the order first seen
    // and with only the first process; the footer counts every access: 5 for the credentials, 2
    // for /A and 2 for /B make 9.
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "09:05:09  file-read-data  ~/.aws/credentials  [cat]\n"
              "09:05:11  file-write-data  /B  [sleep]\n"
              "09:05:12  file-read-data  /A  [git]\n"
              "--- 9 denied accesses, 3 distinct targets\n\n");
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    // The denied log is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ViolationMonitorTest, DecidesForExitedProcessesByPolicyOrName) {
    test::TempHome home;
    FakeLogTool tool(home.mkdir("tool"));
    SessionTree session;
    // The exited pid has no parent chain to follow, so each denial below must be decided by the
    // lookup or by the process name.
    pid_t gone = exitedProcess();
    PathLookup lookup = [](const std::string& path) -> std::optional<AccessRule> {
        if (path.starts_with("/rw")) return AccessRule::readWrite;
        if (path.starts_with("/ro")) return AccessRule::readOnly;
        if (path.starts_with("/denied")) return AccessRule::denied;
        return std::nullopt;
    };
    ViolationMonitor monitor(options(home, tool, std::nullopt, lookup));
    ASSERT_TRUE(monitor.start(3.0));
    monitor.watch(session.root);
    // Let the first look at the session's tree learn its process names.
    std::this_thread::sleep_for(300ms);
    tool.open();
    // From the expected records: reads under /rw and /ro are dropped, as is the write under /rw,
    // while a write under /ro, anything under /denied and absolute paths without a rule are kept
    // whatever the name; the mach lookups are kept only for names that match the session's sleep,
    // so "zzz" is dropped, as is its relative path.
    for (const auto& [operation, target, process] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"file-read-data", "/rw/a", "x"},
             {"file-read-data", "/ro/a", "x"},
             {"file-write-data", "/ro/b", "x"},
             {"file-read-data", "/denied/c", "x"},
             {"file-read-data", "/elsewhere/d", "x"},
             {"mach-lookup", "com.example.same", "sleep"},
             {"mach-lookup", "com.example.cut", "slee"},
             {"mach-lookup", "com.example.longer", "sleeping"},
             {"mach-lookup", "com.example.stranger", "zzz"},
             {"file-read-data", "relative", "zzz"},
         }) {
        tool.write(line(process, gone, operation, target));
    }
    tool.close();

    auto records = monitor.stop();
    EXPECT_EQ(targets(records),
              (std::vector<std::string>{"file-read-data /denied/c", "file-read-data /elsewhere/d",
                                        "file-write-data /ro/b", "mach-lookup com.example.cut",
                                        "mach-lookup com.example.longer", "mach-lookup com.example.same"}));
    // Without a denied log nothing is written, not even its folder.
    EXPECT_FALSE(std::filesystem::exists(home / "Library"));
}

TEST(ViolationMonitorTest, WithoutAPolicyFileDenialsOfExitedProcessesAreDropped) {
    test::TempHome home;
    FakeLogTool tool(home.mkdir("tool"));
    // With no lookup and an exited process, nothing links the denial to the session.
    ViolationMonitor monitor(options(home, tool));
    ASSERT_TRUE(monitor.start(3.0));
    tool.open();
    tool.write(line("cat", exitedProcess(), "file-read-data", "/etc/shadow"));
    tool.close();
    EXPECT_TRUE(monitor.stop().empty());
}

TEST(ViolationMonitorTest, ALogToolThatCannotStartNeverBlocks) {
    test::TempHome home;
    std::string log = home / "Library/Logs/qv/abc.denied.log";
    // The tool's path names a file that does not exist, so it can never be started.
    ViolationMonitor monitor({.home = home.path(),
                              .logURL = log,
                              .lookup = {},
                              .command = LogCommand{home / "missing-tool", {"stream"}},
                              .probes = {}});
    monitor.writeHeader("Editor", "code");
    EXPECT_FALSE(monitor.start(3.0));
    EXPECT_TRUE(monitor.startupError());
    monitor.watch(::getpid());
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(monitor.stop().empty());
    // stop returns within a second even though the tool never ran.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    std::string text = test::readFile(log);
    // One line feed means the log holds only the header line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(ViolationMonitorTest, SurvivesLogToolsThatPrintGarbageNothingOrDie) {
    // The scripts print garbage and leave a line without its final line feed, exit before
    // subscribing, kill themselves with SIGKILL, or leave a background sleep holding the pipe open
    // after the shell exits.
    const std::vector<std::string> scripts = {
        "printf 'garbage\\n\\377\\376\\nSandbox: x(1) deny(1)\\nno line feed'",
        "exit 3",
        "kill -9 $$",
        // Leaves a process behind that holds the pipe open.
        "sleep 5 & echo subscribed",
    };
    for (const auto& script : scripts) {
        test::TempHome home;
        std::string log = home / "denied.log";
        ViolationMonitor monitor(
            {.home = home.path(), .logURL = log, .lookup = {}, .command = {"/bin/sh", {"-c", script}}, .probes = {}});
        monitor.writeHeader("Editor", "code");
        // start returns true for each of these tools, even those that die or never print
        // "subscribed"; by the previous test, false comes from a tool that cannot be started.
        EXPECT_TRUE(monitor.start(0.5)) << script;
        monitor.watch(::getpid());
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(monitor.stop().empty()) << script;
        // The four-second bound is less than the background sleep's five seconds, so stop must not
        // wait for every holder of the pipe to close it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << script;
        // No denials: the header stands alone, without footer.
        std::string text = test::readFile(log);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << script << ": " << text;
    }
}

TEST(ViolationMonitorTest, StandardCommandNamesTheBundledHelper) {
    auto command = LogCommand::standard();
    // The test binary is in no bundle: the helper is looked for beside it, never in the working folder.
    EXPECT_EQ(command.path, std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qv-log-stream");
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"stream", "--style", "compact", "--predicate",
                                                           "eventMessage CONTAINS \"deny(\""}));
    // The predicate `eventMessage CONTAINS "deny("` has 29 characters (12 + 1 + 8 + 1 + 7 with
    // both quotes), so its quotes are plain characters with no backslashes.
    EXPECT_EQ(command.arguments[4].size(), 29u);
}

}  // namespace
}  // namespace qv
