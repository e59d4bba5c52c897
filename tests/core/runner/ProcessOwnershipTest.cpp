/*
 * Checks how process ownership is worked out from injected probes. FakeSystem holds a made-up
 * process tree and hands out SystemProbes lambdas that read it; each test builds a tree, calls
 * commandLineOwner, sessionOwner, candidateNames, hostedProcesses, foregroundProtection or
 * processIDs, and compares the answer. The probes capture the FakeSystem by pointer, so processes
 * added after probes() is called are still seen, and the system must outlive every probe set it
 * hands out. Two tests use SystemProbes::live() instead and read a real child started by
 * test::ChildProcess.
 */
#include "core/runner/ProcessOwnership.h"

#include "core/runner/ChildProcess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

namespace qv {
namespace {

// A process tree made up for the searches.
struct FakeProcess {
    // Defaults give parent pid 1, no markers and no sandbox; an unset name or executable is a
    // process whose name or path cannot be read.
    int32_t parent = 1;
    std::optional<std::string> name;
    std::optional<std::string> executable;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    bool sandboxed = false;
};

struct FakeSystem {
    std::map<int32_t, FakeProcess> processes;
    std::vector<int32_t> order;  // table order
    // Counts every call of the arguments probe.
    int argumentReads = 0;

    // Re-adding a pid replaces its entry in processes but appends it to order again, so table()
    // would then list it twice; the test that reuses a pid assigns processes directly instead.
    void add(int32_t pid, int32_t parent, std::optional<std::string> name, std::optional<std::string> executable,
             std::vector<std::string> arguments = {}, std::map<std::string, std::string> environment = {},
             bool sandboxed = false) {
        processes[pid] = FakeProcess{
            parent, std::move(name), std::move(executable), std::move(arguments), std::move(environment), sandboxed};
        order.push_back(pid);
    }

    // For a pid not in the tree every probe answers as for an absent process: no parent,
    // executable or marker, no arguments, not sandboxed. detects is copied into detectsSandbox,
    // which the foregroundProtection cases switch off.
    SystemProbes probes(bool detects = true) {
        SystemProbes p;
        p.parent = [this](int32_t pid) -> std::optional<int32_t> {
            const auto found = processes.find(pid);
            if (found == processes.end()) return std::nullopt;
            return found->second.parent;
        };
        p.executable = [this](int32_t pid) -> std::optional<std::string> {
            const auto found = processes.find(pid);
            return found == processes.end() ? std::nullopt : found->second.executable;
        };
        p.arguments = [this](int32_t pid) {
            ++argumentReads;
            const auto found = processes.find(pid);
            return found == processes.end() ? std::vector<std::string>{} : found->second.arguments;
        };
        // A marker is a key of the process's own environment map; a key present with an empty
        // value returns an engaged empty string, not nullopt.
        p.marker = [this](int32_t pid, const std::string& key) -> std::optional<std::string> {
            const auto found = processes.find(pid);
            if (found == processes.end()) return std::nullopt;
            const auto value = found->second.environment.find(key);
            if (value == found->second.environment.end()) return std::nullopt;
            return value->second;
        };
        p.sandboxed = [this](int32_t pid) {
            const auto found = processes.find(pid);
            return found != processes.end() && found->second.sandboxed;
        };
        p.table = [this] {
            std::vector<ProcessEntry> rows;
            // Rows follow insertion order, not pid order; operator[] finds an entry here because
            // add put every pid of order into processes.
            for (int32_t pid : order) rows.push_back({pid, processes[pid].parent, processes[pid].name});
            return rows;
        };
        p.detectsSandbox = detects;
        return p;
    }
};

const SessionOwner work = SessionOwner::named("Work");

TEST(ProcessOwnershipTest, CommandLineOwnerReadsTheArguments) {
    FakeSystem system;
    SessionLookup lookup;
    lookup.launchers = {{"k3x9abcd", "Work"}};
    // Only launch --id followed by an id known to lookup.launchers names the owner; other launch
    // or run command lines give an unnamed session, while dry, another subcommand or none give no
    // session at all.
    const struct {
        std::vector<std::string> arguments;
        std::optional<SessionOwner> owner;
        bool withLaunchers;
    } cases[] = {
        {{"qv", "launch", "--id", "k3x9abcd"}, work, true},
        {{"qv", "launch", "--id", "unknown1"}, SessionOwner::unnamed(), true},
        {{"qv", "launch", "--id", "k3x9abcd"}, SessionOwner::unnamed(), false},
        {{"qv", "launch", "--id"}, SessionOwner::unnamed(), true},
        {{"qv", "launch"}, SessionOwner::unnamed(), true},
        {{"qv", "run", "term"}, SessionOwner::unnamed(), true},
        {{"qv", "dry", "term"}, std::nullopt, true},
        {{"qv", "work"}, std::nullopt, true},
        {{"qv"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // Assigning processes[10] directly reuses one pid per case without growing order.
        system.processes[10] = FakeProcess{1, "qv", "/usr/bin/qv", c.arguments, {}, false};
        // Without launchers even the known id can only give an unnamed session.
        SessionLookup given = c.withLaunchers ? lookup : SessionLookup{};
        // The streamed argument count labels a failing case.
        EXPECT_EQ(commandLineOwner(10, given, system.probes()), c.owner) << c.arguments.size();
    }
}

TEST(ProcessOwnershipTest, SessionOwnerWalksUpThenReadsTheProcessMarkers) {
    FakeSystem system;
    SessionLookup lookup;
    lookup.launchers = {{"k3x9abcd", "Work"}};
    system.add(100, 1, "QV", "/opt/QV.app/Contents/MacOS/QV", {"QV", "launch", "--id", "k3x9abcd"});
    system.add(101, 100, "zsh", "/bin/zsh", {"-zsh"});
    system.add(102, 101, "vim", "/usr/bin/vim", {"vim"});
    // The walk from 102 passes zsh at 101 and stops at 100, whose arguments launch the id known as
    // Work.
    EXPECT_EQ(sessionOwner(102, {}, lookup, system.probes()), work);

    // A "dry" qv is no session; the walk goes on to the known session above it.
    system.add(200, 1, "bash", "/bin/bash", {"bash"});
    system.add(201, 200, "qv", "/usr/bin/qv", {"qv", "dry", "term"});
    system.add(202, 201, "cat", "/bin/cat", {"cat"});
    // The second argument maps pids of already known sessions to their owners; 200 is found there
    // once 201 has been passed over.
    EXPECT_EQ(sessionOwner(202, {{200, SessionOwner::named("Shell")}}, lookup, system.probes()),
              SessionOwner::named("Shell"));

    // Markers of the process itself, never of its ancestors; an empty KESTREL_SANDBOX counts.
    system.add(300, 1, "sh", "/bin/sh", {"sh"}, {{"KESTREL_SANDBOX", "1"}, {"KESTREL_LAUNCHER", "Notes"}});
    system.add(301, 300, "ls", "/bin/ls", {"ls"});
    system.add(302, 300, "ls", "/bin/ls", {"ls"}, {{"KESTREL_SANDBOX", ""}});
    // 301 has no markers of its own, so its parent's KESTREL_LAUNCHER does not reach it.
    EXPECT_EQ(sessionOwner(301, {}, lookup, system.probes()), std::nullopt);
    EXPECT_EQ(sessionOwner(300, {}, lookup, system.probes()), SessionOwner::named("Notes"));
    // An empty KESTREL_SANDBOX with no launcher marker gives an unnamed session.
    EXPECT_EQ(sessionOwner(302, {}, lookup, system.probes()), SessionOwner::unnamed());

    // Pid 1 looks up no session and goes straight to the markers.
    EXPECT_EQ(sessionOwner(1, {{1, work}}, lookup, system.probes()), std::nullopt);
}

TEST(ProcessOwnershipTest, SessionOwnerWalksAreBounded) {
    FakeSystem system;
    // A loop: 500 -> 501 -> 500.
    system.add(500, 501, "a", "/bin/a", {});
    system.add(501, 500, "b", "/bin/b", {});
    // Returning at all shows the cycle does not trap the walk.
    EXPECT_EQ(sessionOwner(500, {}, {}, system.probes()), std::nullopt);

    // A chain of 40 processes whose top is a session: the walk stops after 32.
    for (int32_t pid = 1000; pid < 1040; ++pid) system.add(pid, pid + 1, "p", "/bin/p", {});
    // From 1000 the 32 processes examined are 1000 through 1031, so a session at 1031 is found and
    // one at 1032 lies one step too far.
    EXPECT_EQ(sessionOwner(1000, {{1031, work}}, {}, system.probes()), work);
    EXPECT_EQ(sessionOwner(1000, {{1032, work}}, {}, system.probes()), std::nullopt);
}

TEST(ProcessOwnershipTest, CandidateNamesLookThroughInterpreters) {
    FakeSystem system;
    system.add(10, 1, "node", "/usr/bin/node", {"node", "/home/ann/.npm/bin/claude", "--help"});
    // budget is taken by reference and spent on argument reads.
    int budget = 64;
    // The given name and executable each yield node; the one argument read costs one unit and adds
    // node from the first argument and claude from the script the interpreter runs.
    EXPECT_EQ(candidateNames(10, std::string("node"), std::string("/usr/bin/node"), system.probes(), budget),
              (std::vector<std::string>{"node", "node", "node", "claude"}));
    EXPECT_EQ(budget, 63);

    system.add(11, 1, std::nullopt, std::nullopt, {"/opt/tool/bin/aider"});
    // With no name or executable only the last path component of the first argument is left.
    EXPECT_EQ(candidateNames(11, std::nullopt, std::nullopt, system.probes(), budget),
              (std::vector<std::string>{"aider"}));
    budget = 0;
    // With no budget the arguments are not read, so only the given name remains and the script
    // behind node is not seen.
    EXPECT_EQ(candidateNames(10, std::string("node"), std::nullopt, system.probes(), budget),
              (std::vector<std::string>{"node"}));
    EXPECT_TRUE(candidateNames(11, std::nullopt, std::nullopt, system.probes(), budget).empty());
    // The assignment resets budget to 5 and passes it; pid 12 is not in the tree, so only the
    // given name and executable appear and the budget stays at 5.
    EXPECT_EQ(candidateNames(12, std::string("vim"), std::string("/usr/bin/vim"), system.probes(), budget = 5),
              (std::vector<std::string>{"vim", "vim"}));
    EXPECT_EQ(budget, 5);
}

TEST(ProcessOwnershipTest, HostedProcessesBelowATerminal) {
    FakeSystem system;
    SessionLookup lookup;
    lookup.launchers = {{"k3x9abcd", "Work"}};
    lookup.launcherCommands = {"claude", "codex", "aider"};
    system.add(50, 1, "Terminal", "/usr/bin/terminal", {});
    system.add(51, 50, "zsh", "/bin/zsh", {"-zsh"});
    // A known session whose children are not searched.
    system.add(52, 51, "sleep", "/bin/sleep", {});
    system.add(53, 52, "claude", "/usr/bin/claude", {});
    // A qv launch session.
    system.add(54, 51, "qv", "/usr/bin/qv", {"qv", "launch", "--id", "k3x9abcd"});
    // A sandboxed process with markers.
    system.add(55, 51, "sh", "/bin/sh", {}, {{"KESTREL_SANDBOX", "1"}}, true);
    // Unprotected launcher commands: through node, directly, twice.
    system.add(56, 51, "node", "/usr/bin/node", {"node", "/x/codex"});
    system.add(57, 51, "claude", "/usr/bin/claude", {});
    system.add(58, 51, "claude", "/usr/bin/claude", {});
    // A launcher command running sandboxed without markers is not unprotected.
    system.add(59, 51, "aider", "/usr/bin/aider", {}, {}, true);

    // 52 is a known Work session, so its child 53, a claude, is not reported.
    const auto hosted = hostedProcesses(50, {{52, work}}, lookup, system.probes());
    // Sessions come out as 55, 54, 52, later children first: 55's marker gives unnamed, 54's
    // launch arguments and 52's map entry give Work.
    EXPECT_EQ(hosted.sessions, (std::vector<SessionOwner>{SessionOwner::unnamed(), work, work}));
    // 58 and 57 collapse into one claude, 56's codex is found through node's script argument, and
    // sandboxed 59 is left out.
    EXPECT_EQ(hosted.unprotected, (std::vector<std::string>{"claude", "codex"}));
}

TEST(ProcessOwnershipTest, HostedProcessesStopAfter64Sessions) {
    FakeSystem system;
    system.add(2, 1, "host", "/bin/host", {});
    std::map<int32_t, SessionOwner> sessions;
    for (int32_t pid = 100; pid < 170; ++pid) {
        system.add(pid, 2, "s", "/bin/s", {});
        sessions[pid] = SessionOwner::named(std::to_string(pid));
    }
    const auto hosted = hostedProcesses(2, sessions, {}, system.probes());
    // 70 sessions sit below the host, but only 64 are kept.
    ASSERT_EQ(hosted.sessions.size(), 64u);
    // Depth first from the last child.
    EXPECT_EQ(hosted.sessions.front(), SessionOwner::named("169"));
}

TEST(ProcessOwnershipTest, ForegroundProtectionCases) {
    FakeSystem system;
    SessionLookup lookup;
    lookup.launcherCommands = {"claude"};
    system.add(10, 1, "editor", "/opt/editor", {}, {{"KESTREL_SANDBOX", "1"}, {"KESTREL_LAUNCHER", "Work"}}, true);
    system.add(20, 1, "browser", "/opt/browser", {}, {}, true);
    system.add(30, 1, "term", "/usr/bin/term", {});
    system.add(31, 30, "claude", "/usr/bin/claude", {});
    system.add(40, 1, "files", "/usr/bin/files", {});

    // 10 is sandboxed with Work markers, 20 is sandboxed without markers and counts as other, 30
    // is unsandboxed and hosts an unprotected claude, and 40 has nothing.
    EXPECT_EQ(foregroundProtection(10, lookup, system.probes()), ForegroundProtection::inSession(work));
    EXPECT_EQ(foregroundProtection(20, lookup, system.probes()), ForegroundProtection::other());
    EXPECT_EQ(foregroundProtection(30, lookup, system.probes()),
              ForegroundProtection::hosting(HostedProcesses{{}, {"claude"}}));
    EXPECT_EQ(foregroundProtection(40, lookup, system.probes()), ForegroundProtection::none());
    // Without sandbox detection only the session search answers.
    EXPECT_EQ(foregroundProtection(10, lookup, system.probes(false)), ForegroundProtection::inSession(work));
    // With detection off the unmarked sandboxed process and the hosting terminal both fall back to
    // none.
    EXPECT_EQ(foregroundProtection(20, lookup, system.probes(false)), ForegroundProtection::none());
    EXPECT_EQ(foregroundProtection(30, lookup, system.probes(false)), ForegroundProtection::none());
}

TEST(ProcessOwnershipTest, LiveProbesAnswerForRealProcesses) {
    // The child starts unconfined with an empty KESTREL_SANDBOX and a launcher marker in its
    // environment.
    test::ChildProcess child(false, {"KESTREL_SANDBOX=", "KESTREL_LAUNCHER=Work"});
    const auto probes = SystemProbes::live();
    // The executable comes back as the resolved path, while the arguments keep the /bin/sleep the
    // child was started with.
    EXPECT_EQ(probes.executable(child.pid()), std::optional<std::string>("/usr/bin/sleep"));
    EXPECT_EQ(probes.arguments(child.pid()), (std::vector<std::string>{"/bin/sleep", "30"}));
    EXPECT_EQ(probes.marker(child.pid(), "KESTREL_SANDBOX"), std::optional<std::string>(""));
    EXPECT_EQ(probes.marker(child.pid(), "KESTREL_LAUNCHER"), std::optional<std::string>("Work"));
    // HOME is not in the child's environment, so its probe finds nothing.
    EXPECT_EQ(probes.marker(child.pid(), "HOME"), std::nullopt);
    EXPECT_EQ(probes.parent(child.pid()), std::optional<int32_t>(getpid()));
    EXPECT_FALSE(probes.sandboxed(child.pid()));
    // The empty KESTREL_SANDBOX still counts as a marker, so the launcher marker names the owner.
    EXPECT_EQ(sessionOwner(child.pid(), {}, {}, probes), SessionOwner::named("Work"));

    // Other sleep processes on the machine may match too, so only membership and ascending order
    // are checked.
    const auto pids = processIDs("/usr/bin/sleep", probes.table());
    EXPECT_NE(std::find(pids.begin(), pids.end(), child.pid()), pids.end());
    EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));

    child.end();
    // Once the child has ended its pid no longer answers.
    EXPECT_EQ(probes.executable(child.pid()), std::nullopt);
    EXPECT_TRUE(probes.arguments(999999999).empty());
}

TEST(ProcessOwnershipTest, LiveSandboxProbeTellsConfinedProcesses) {
    if (!detectsSandbox()) GTEST_SKIP() << "this machine cannot tell sandboxed processes (no Landlock or /proc)";
    test::ChildProcess confined(true);
    EXPECT_TRUE(SystemProbes::live().sandboxed(confined.pid()));
}

TEST(ProcessOwnershipTest, ProcessIDsMatchCutNamesAndExactPaths) {
    // Each table name is the program name cut to its first 15 characters; 40's name differs and 50
    // has none.
    const std::vector<ProcessEntry> table = {
        {30, 1, "averylongprogra"}, {10, 1, "averylongprogra"}, {20, 1, "averylongprogra"},
        {40, 1, "other"},           {50, 1, std::nullopt},
    };
    const std::map<int32_t, std::string> paths = {{10, "/opt/a/averylongprogramname"},
                                                  {20, "/opt/b/averylongprogramname"},
                                                  {30, "/opt/a/averylongprogramname"},
                                                  {40, "/opt/a/averylongprogramname"},
                                                  {50, "/opt/a/averylongprogramname"}};
    int reads = 0;
    // The lambda answers executable paths from the map and counts its calls.
    const auto pids = processIDs("/opt/a/averylongprogramname", table, [&](int32_t pid) {
        ++reads;
        return std::optional<std::string>(paths.at(pid));
    });
    // 20 shares the cut name but lives under /opt/b; results are in pid order, not table order.
    EXPECT_EQ(pids, (std::vector<int32_t>{10, 30}));
    // Only the three rows whose cut name matches are read; 40 and 50 are skipped without a read.
    EXPECT_EQ(reads, 3);
}

}  // namespace
}  // namespace qv
