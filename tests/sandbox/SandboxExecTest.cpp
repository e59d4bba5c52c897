/*
 * Runs this test binary as a probe inside the sandbox helper and checks, from both sides, what
 * each profile lets it do. Each test takes the baseline ProfileSpec from spec(), which describes a
 * temporary home with a project, read-only folders, hidden secrets and ignore-rule files, and may
 * extend a copy of it. writeProfile turns the spec into a profile file, and probe passes one
 * action to runProbe. The probe prints "ok", what it read, or an error name, and the test compares
 * that text. Some tests first open listeners or a terminal outside the sandbox and afterwards
 * check whether anything reached them, so a refusal is confirmed from outside as well.
 */
#include "platform/process/SandboxCheck.h"
#include "platform/sandbox/Landlock.h"

#include "core/policy/GlobPattern.h"
#include "sandbox/ProfileFixture.h"
#include "sandbox/SandboxRun.h"
#include "support/RunAsUser.h"
#include "support/TempHome.h"
#include "support/UserNamespaces.h"

#include <elf.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace qv::sandbox {
namespace {

namespace fs = std::filesystem;
using test::runProbe;
using test::SandboxRunOptions;

// A refusal, whichever layer gives it: Landlock (EACCES), a read-only or hiding mount (EROFS, EBUSY,
// EXDEV, EACCES) or the syscall filter (EPERM).
bool refused(const std::string& out) {
    // The whole output is compared, so an empty output, such as one from a probe that died before
    // printing, never counts as refused.
    return out == "EACCES" || out == "EPERM" || out == "EROFS" || out == "EBUSY" || out == "EXDEV";
}

// Returns a listening Unix stream socket, or -1 if bind or listen fails. The address is
// value-initialised, so with abstract set the first byte of sun_path stays zero and the name
// follows it, putting the socket in the abstract namespace without creating a file. The socket is
// nonblocking, so hasPendingConnection can call accept4 on it without waiting.
int listenUnix(const std::string& name, bool abstract) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    // The length counts only the bytes used, so an abstract name gets no trailing zero padding;
    // e.g. the 4-byte name "qv-x" with abstract gives 2 + 1 + 4 = 7.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A TCP listener on 127.0.0.1 outside any session; returns the port.
int listenLoopback(int& fd) {
    // The zeroed address carries port 0, so the kernel picks a free port; getsockname then reads
    // it back into address, and it is converted from network order before being returned. The
    // descriptor is handed out through fd so the test can check and close it.
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

// The listener is nonblocking, so accept4 returns at once. A descriptor means some client
// connected since the last check, and it is closed with true returned; a failure means nothing was
// waiting. Each call takes at most one queued connection.
bool hasPendingConnection(int listener) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Fixture that skips the test unless the kernel offers Landlock and user namespaces, and otherwise
// fills the temporary home with files whose exact contents the tests expect back.
class SandboxExecTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(test::sandboxHelperPath())) << "build qv-sandbox-exec first";
        if (landlock::abiVersion() < 1) GTEST_SKIP() << "this kernel offers no Landlock";
        if (!test::userNamespacesWork()) GTEST_SKIP() << "this kernel refuses user namespaces";
        home_.write(".ssh/id_rsa", "PRIVATE KEY");
        home_.write(".aws/credentials", "aws secret");
        home_.write(".zshrc", "# rc");
        home_.write(".qvignore", "*.key");
        home_.write("proj/main.c", "main");
        home_.write("proj/.env", "SECRET=1");
        home_.write("proj/.qvignore", ".env");
        home_.write("proj/src/lib.c", "lib");
        home_.write("proj/.git/config", "[core]");
        home_.write("ro/notes.txt", "notes");
        home_.write("proj/vendor/lib.c", "vendored");
        home_.write("proj/vendor/.env", "VENDOR_SECRET=1");
    }

    std::string path(const std::string& relative) const { return home_ / relative; }

    // The baseline every test starts from: the home, the build folder as a system root, one
    // writable project, two read-only folders (one inside the project), a pattern denying .env
    // anywhere in the project, and hidden secrets. Tests change a copy of it, never the fixture.
    test::ProfileSpec spec() const {
        test::ProfileSpec spec;
        spec.home = home_.path();
        // The probe is this test binary: its build folder is readable like an installed program.
        spec.systemRoots.push_back(QV_BUILD_DIR);
        spec.projects = {path("proj")};
        spec.readOnly = {path("ro"), path("proj/vendor")};
        // escapeRegex keeps the characters of the temporary path literal. With the project at
        // /tmp/h/proj, the deny pattern matches /tmp/h/proj/.env, /tmp/h/proj/a/b/.env and
        // anything under a folder named .env, but not /tmp/h/proj/x.env or /tmp/h/proj/.envrc.
        std::string project = qv::escapeRegex(path("proj"));
        spec.denyPatternRegexes = {"^" + project + "/([^/]+/)*\\.env(/|$)"};
        // Matches anything inside a dot-named folder at any depth of the project, such as
        // proj/.git/config, which the read case expects to stay readable.
        spec.restoreRegexes = {"^" + project + "/([^/]+/)*\\.[^/]+/"};
        spec.hiddenPaths = {path(".ssh"), path(".aws"), path("proj/.env"), path("proj/vendor/.env")};
        spec.shellInitFiles = {path(".zshrc")};
        spec.writeFloor = {path(".qv/launchers")};
        return spec;
    }

    // The static counter numbers profile files across every test in the process (profile-1.sb,
    // profile-2.sb, ...), so two profiles written by one test never overwrite each other.
    std::string writeProfile(const test::ProfileSpec& spec) {
        static int count = 0;
        std::string file = profiles_.path() + "/profile-" + std::to_string(++count) + ".sb";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its name is returned.
        std::ofstream(file) << test::sandboxProfile(spec);
        return file;
    }

    // options is copied so the caller's value and the default stay untouched; the project becomes
    // the working folder unless the caller set one.
    test::SandboxRunResult probe(const std::string& profile, const std::vector<std::string>& args,
                                 const SandboxRunOptions& options = {}) {
        SandboxRunOptions withFolder = options;
        if (withFolder.workingFolder.empty()) withFolder.workingFolder = path("proj");
        return runProbe(profile, home_.path(), args, withFolder);
    }

    test::TempHome home_;
    // Profile files live in their own temporary folder, apart from the home that they describe.
    test::TempHome profiles_;
};

// Each case is a separate probe run under the same profile. Some cases depend on earlier ones,
// e.g. reading proj/new.txt needs the create before it and reading proj/key needs the symlink, so
// the order of the cases matters.
TEST_F(SandboxExecTest, FilesAreReachableExactlyAsTheProfileSays) {
    std::string profile = writeProfile(spec());
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // the output, or "refused"
    };
    const std::string proc = "/proc/self/root";
    // The symlink case succeeds because making a link inside the project is allowed, but reading
    // through it is refused because its target stays hidden. The /proc/self/root and ".." cases
    // reach the same secrets by other path spellings and must be refused too.
    const Case cases[] = {
        {{"read", path("proj/main.c")}, "main"},
        {{"write", path("proj/main.c"), "changed"}, "ok"},
        {{"create", path("proj/new.txt"), "new"}, "ok"},
        {{"read", path("proj/new.txt")}, "new"},
        {{"mkdir", path("proj/made")}, "ok"},
        {{"create", path("proj/made/deeper.txt"), "d"}, "ok"},
        {{"create", path("proj/src/more.c"), "m"}, "ok"},
        {{"read", path("proj/.git/config")}, "[core]"},
        {{"read", path("proj/.env")}, "refused"},
        {{"read", path(".ssh/id_rsa")}, "refused"},
        {{"read", path(".aws/credentials")}, "refused"},
        {{"read", path(".zshrc")}, "# rc"},
        {{"write", path(".zshrc"), "evil"}, "refused"},
        {{"write", path(".qvignore"), ""}, "refused"},
        {{"write", path("proj/.qvignore"), ""}, "refused"},
        {{"unlink", path("proj/.qvignore")}, "refused"},
        {{"read", path("ro/notes.txt")}, "notes"},
        {{"write", path("ro/notes.txt"), "x"}, "refused"},
        {{"create", path("ro/new.txt"), "x"}, "refused"},
        {{"read", path("proj/vendor/lib.c")}, "vendored"},
        {{"read", path("proj/vendor/.env")}, "refused"},
        {{"create", path("proj/vendor/new.c"), "x"}, "refused"},
        {{"mkdir", path("proj/vendor/sub")}, "refused"},
        {{"create", "/usr/qv-sandbox-test", "x"}, "refused"},
        {{"write", "/etc/hostname", "x"}, "refused"},
        {{"rename", path("proj/.env"), path("proj/env-moved")}, "refused"},
        {{"link", path("proj/.env"), path("proj/src/env-linked")}, "refused"},
        {{"rename", path("proj/.qvignore"), path("proj/src/rules")}, "refused"},
        {{"symlink", path(".ssh/id_rsa"), path("proj/key")}, "ok"},
        {{"read", path("proj/key")}, "refused"},
        {{"read", proc + path("proj/.env")}, "refused"},
        {{"read", proc + path(".ssh/id_rsa")}, "refused"},
        {{"read", path("proj/../.aws/credentials")}, "refused"},
    };
    for (const Case& c : cases) {
        auto result = probe(profile, c.args);
        // Names a failing case by its action and first argument in the failure message.
        std::string what = c.args[0] + " " + c.args[1];
        if (c.expected == "refused")
            EXPECT_TRUE(refused(result.out)) << what << " gave " << result.out << result.err;
        else
            EXPECT_EQ(result.out, c.expected) << what << result.err;
    }
    // Read from outside: nothing protected was changed, and the project's writes landed.
    EXPECT_EQ(test::readFile(path("proj/.env")), "SECRET=1");
    EXPECT_EQ(test::readFile(path(".zshrc")), "# rc");
    EXPECT_EQ(test::readFile(path("proj/.qvignore")), ".env");
    EXPECT_EQ(test::readFile(path("proj/main.c")), "changed");
    // The refused rename must not have created its target either.
    EXPECT_FALSE(fs::exists(path("proj/env-moved")));
}

TEST_F(SandboxExecTest, FolderNamesWithQuotesBackslashesLineFeedsAndOtherBytesWorkAsQuoted) {
    // The folder name holds a double quote, a backslash, a line feed, a tab and a byte that is not
    // valid UTF-8, all of which must survive being written into the profile text. The folder is
    // added as a second project with its own .env deny pattern.
    const std::string odd = "odd \"q\" \\b\nline\t\xff";
    home_.write(odd + "/main.c", "odd main");
    home_.write(odd + "/.env", "ODD=1");
    test::ProfileSpec oddSpec = spec();
    oddSpec.projects.push_back(path(odd));
    oddSpec.denyPatternRegexes.push_back("^" + qv::escapeRegex(path(odd)) + "/([^/]+/)*\\.env(/|$)");
    std::string profile = writeProfile(oddSpec);
    auto r = probe(profile, {"read", path(odd + "/main.c")});
    EXPECT_EQ(r.out, "odd main") << r.err;
    EXPECT_EQ(probe(profile, {"create", path(odd + "/new"), "n"}).out, "ok");
    EXPECT_TRUE(refused(probe(profile, {"read", path(odd + "/.env")}).out));
}

TEST_F(SandboxExecTest, SystemFoldersStayReadableAndTheCommandRunsWithItsOwnPid) {
    std::string profile = writeProfile(spec());
    auto result = probe(profile, {"read", "/etc/passwd"});
    EXPECT_TRUE(result.out.starts_with("root:")) << result.out << result.err;
    // The probe prints its own getpid, and runSandboxed records the pid it forked. Equal values
    // mean the command ends up running in the process that was started, not in a child of the
    // helper.
    auto pid = probe(profile, {"pid"});
    EXPECT_EQ(pid.out, std::to_string(pid.pid));
}

TEST_F(SandboxExecTest, ExitStatusAndTerminatingSignalAreTheCommands) {
    std::string profile = writeProfile(spec());
    // The wait status runSandboxed reports must be the probe's own: its exit code, or the signal
    // it raised after restoring the default action.
    EXPECT_TRUE(probe(profile, {"exit", "7"}).exited(7));
    EXPECT_TRUE(probe(profile, {"exit", "0"}).exited(0));
    EXPECT_TRUE(probe(profile, {"raise", std::to_string(SIGTERM)}).killedBy(SIGTERM));
    EXPECT_TRUE(probe(profile, {"raise", std::to_string(SIGSEGV)}).killedBy(SIGSEGV));
}

TEST_F(SandboxExecTest, TheRunningCommandCarriesTheSandboxMarker) {
    std::string profile = writeProfile(spec());
    struct Seen {
        bool sandboxed = false;
        std::string status;
    } seen;
    SandboxRunOptions options;
    options.context = &seen;
    // onStart runs in the parent right after fork and before any output is read, so this lambda
    // holds up the run while it inspects the child. The probe sleeps 2 seconds to stay alive
    // meanwhile.
    options.onStart = [](pid_t pid, void* context) {
        auto* seen = static_cast<Seen*>(context);
        // Wait until the forked child has become the helper and the helper the probe, then look at it
        // from outside.
        std::string exe = "/proc/" + std::to_string(pid) + "/exe";
        // The child's exe link names the helper once execve has run and the probe once the helper
        // has started it. Each stage gets up to 500 × 2 ms = 1 s, and the loop moves on even if it
        // never sees that stage.
        for (const std::string& program : {test::sandboxHelperPath(), test::probePath()}) {
            for (int i = 0; i < 500; ++i) {
                std::error_code error;
                if (fs::read_symlink(exe, error) == fs::path(program)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        seen->sandboxed = SandboxCheck::isSandboxed(pid);
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        seen->status.assign(std::istreambuf_iterator<char>(status), std::istreambuf_iterator<char>());
    };
    auto result = probe(profile, {"sleep", "2"}, options);
    EXPECT_TRUE(result.exited(0)) << result.err;
    EXPECT_TRUE(seen.sandboxed) << seen.status;
    // An all-zero CapEff line means the probe holds no effective capabilities.
    EXPECT_NE(seen.status.find("CapEff:\t0000000000000000"), std::string::npos) << seen.status;

    // Control case: a plain forked child, asleep for 5 seconds, must not be reported as sandboxed.
    // It is killed and reaped straight after the check.
    pid_t plain = fork();
    if (plain == 0) {
        sleep(5);
        _exit(0);
    }
    EXPECT_FALSE(SandboxCheck::isSandboxed(plain));
    kill(plain, SIGKILL);
    waitpid(plain, nullptr, 0);
}

TEST_F(SandboxExecTest, NothingRunsWhenTheProfileOrTheCommandIsWrong) {
    // The probe would create this file if it ever ran, so its absence after each failure shows
    // that the command never started.
    std::string marker = path("proj/ran");
    std::vector<std::string> touch = {test::probePath(), "--probe", "create", marker, "x"};
    std::string broken = profiles_.path() + "/broken.sb";
    // The profile ends inside an unterminated string, so it cannot be parsed; missing.sb in the
    // loop below is never written at all.
    std::ofstream(broken) << "(version 1)\n(deny default)\n(allow file* (subpath \"/unterminated)\n";
    for (const std::string& profile : {broken, profiles_.path() + "/missing.sb"}) {
        auto result = test::runSandboxed(profile, home_.path(), touch);
        EXPECT_FALSE(result.exited(0));
        EXPECT_TRUE(result.err.starts_with("qv-sandbox-exec: ")) << result.err;
        EXPECT_FALSE(fs::exists(marker));
    }
    // An empty command: the helper must fail with its own message instead of running anything.
    auto usage = test::runSandboxed(writeProfile(spec()), home_.path(), {});
    EXPECT_FALSE(usage.exited(0));
    EXPECT_TRUE(usage.err.starts_with("qv-sandbox-exec: ")) << usage.err;

    std::string profile = writeProfile(spec());
    auto missing = test::runSandboxed(profile, home_.path(), {"qv-no-such-command-anywhere"});
    EXPECT_TRUE(missing.exited(127)) << missing.err;
    EXPECT_TRUE(missing.err.starts_with("qv-sandbox-exec: ")) << missing.err;
    // A command the profile does not let it run: the shell's answer for a file that is not executable.
    home_.write("elsewhere/tool", "#!/bin/sh\n");
    // owner_all gives the script execute permission by file mode, so the expected 126 comes from
    // the sandbox. The elsewhere folder is not among the spec's projects, read-only folders or
    // system roots.
    fs::permissions(path("elsewhere/tool"), fs::perms::owner_all);
    EXPECT_TRUE(test::runSandboxed(profile, home_.path(), {path("elsewhere/tool")}).exited(126));
}

TEST_F(SandboxExecTest, NetworkOffRefusesIpButKeepsUnixSockets) {
    int listener = -1;
    int port = listenLoopback(listener);
    ASSERT_GT(port, 0);
    int unixListener = listenUnix(path("proj/db.sock"), false);
    ASSERT_GE(unixListener, 0);
    test::ProfileSpec offSpec = spec();
    std::string off = writeProfile(offSpec);
    // The baseline spec sets no network, and these cases expect every IP use to be refused with
    // EACCES: TCP to loopback or to another address, and UDP.
    EXPECT_EQ(probe(off, {"connect-tcp", "127.0.0.1", std::to_string(port)}).out, "EACCES");
    EXPECT_EQ(probe(off, {"connect-tcp", "192.0.2.1", "80"}).out, "EACCES");
    EXPECT_EQ(probe(off, {"udp-send", "127.0.0.1", "53"}).out, "EACCES");
    EXPECT_EQ(probe(off, {"connect-unix", path("proj/db.sock")}).out, "ok");
    // The refused loopback connect must not have reached the listener. The same listener then
    // shows that with network "full" the connection does arrive.
    EXPECT_FALSE(hasPendingConnection(listener));

    offSpec.network = "full";
    EXPECT_EQ(probe(writeProfile(offSpec), {"connect-tcp", "127.0.0.1", std::to_string(port)}).out, "ok");
    EXPECT_TRUE(hasPendingConnection(listener));
    close(listener);
    close(unixListener);
}

TEST_F(SandboxExecTest, NetworkLocalReachesLoopbackServicesStartedOutside) {
    int listener = -1;
    int port = listenLoopback(listener);
    ASSERT_GT(port, 0);
    test::ProfileSpec localSpec = spec();
    localSpec.network = "local";
    std::string local = writeProfile(localSpec);
    EXPECT_EQ(probe(local, {"connect-tcp", "127.0.0.1", std::to_string(port)}).out, "ok");
    EXPECT_TRUE(hasPendingConnection(listener));
    EXPECT_EQ(probe(local, {"connect-tcp", "192.0.2.1", "80"}).out, "EACCES");
    EXPECT_EQ(probe(local, {"udp-send", "192.0.2.1", "53"}).out, "EACCES");
    // A UDP send needs no listener, so sendto succeeding to loopback port 9 only shows that the
    // profile allows it.
    EXPECT_EQ(probe(local, {"udp-send", "127.0.0.1", "9"}).out, "ok");
    EXPECT_EQ(probe(local, {"bind-tcp", "0.0.0.0", "0"}).out, "EACCES");
    EXPECT_EQ(probe(local, {"bind-tcp", "127.0.0.1", "0"}).out, "ok");
    close(listener);
}

TEST_F(SandboxExecTest, ServiceManagerAndSessionBusAreClosed) {
    std::string runtime = home_.mkdir("run");
    fs::create_directories(runtime + "/systemd");
    int bus = listenUnix(runtime + "/bus", false);
    int manager = listenUnix(runtime + "/systemd/private", false);
    ASSERT_GE(bus, 0);
    ASSERT_GE(manager, 0);
    test::ProfileSpec runtimeSpec = spec();
    runtimeSpec.scratch.push_back(runtime);  // the runtime folder is scratch space
    std::string profile = writeProfile(runtimeSpec);
    SandboxRunOptions options;
    // The environment points clients at the runtime folder and the bus socket, as a real session
    // would. The checks only need a result other than "ok", because either layer may refuse.
    options.environment = {"XDG_RUNTIME_DIR=" + runtime, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus"};
    EXPECT_NE(probe(profile, {"connect-unix", runtime + "/bus"}, options).out, "ok");
    EXPECT_NE(probe(profile, {"connect-unix", runtime + "/systemd/private"}, options).out, "ok");
    // Real client tools are tried only where they are installed. A 10 s timeout turns a client
    // that waits forever into timedOut, which is checked separately from a failed exit.
    for (const char* tool : {"/usr/bin/dbus-send", "/usr/bin/systemd-run"}) {
        if (!fs::exists(tool)) continue;
        std::vector<std::string> command = std::string(tool).ends_with("dbus-send")
                                               ? std::vector<std::string>{tool,
                                                                          "--session",
                                                                          "--print-reply",
                                                                          "--dest=org.freedesktop.DBus",
                                                                          "/",
                                                                          "org.freedesktop.DBus.Peer.Ping"}
                                               : std::vector<std::string>{tool, "--user", "/bin/true"};
        SandboxRunOptions withFolder = options;
        withFolder.workingFolder = path("proj");
        withFolder.timeoutSeconds = 10;
        auto result = test::runSandboxed(profile, home_.path(), command, withFolder);
        EXPECT_FALSE(result.exited(0)) << tool;
        EXPECT_FALSE(result.timedOut) << tool << " waited for an answer";
    }
    // Neither listener may have received a connection from the probe or from the tools.
    EXPECT_FALSE(hasPendingConnection(bus));
    EXPECT_FALSE(hasPendingConnection(manager));
    close(bus);
    close(manager);
}

TEST_F(SandboxExecTest, CredentialSocketsAreReachableOnlyWhereTheProfileOpensThem) {
    // The runtime folder lies under the profile folder, outside the home.
    std::string runtime = profiles_.mkdir("run");
    fs::create_directories(runtime + "/keyring");
    int keyring = listenUnix(runtime + "/keyring/control", false);
    ASSERT_GE(keyring, 0);
    test::ProfileSpec closed = spec();
    closed.scratch.push_back(runtime);
    // opened is copied before closed hides the keyring folder, so the two specs differ only in
    // that entry.
    test::ProfileSpec opened = closed;
    closed.hiddenPaths.push_back(runtime + "/keyring");  // what a profile without the keychain says
    SandboxRunOptions options;
    options.environment = {"XDG_RUNTIME_DIR=" + runtime};
    EXPECT_NE(probe(writeProfile(closed), {"connect-unix", runtime + "/keyring/control"}, options).out, "ok");
    EXPECT_FALSE(hasPendingConnection(keyring));
    auto open = probe(writeProfile(opened), {"connect-unix", runtime + "/keyring/control"}, options);
    EXPECT_EQ(open.out, "ok") << open.err;
    EXPECT_TRUE(hasPendingConnection(keyring));
    close(keyring);
}

TEST_F(SandboxExecTest, TerminalSessionsCannotTypeIntoTheTerminalOrReachAbstractSockets) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The test's pid is part of the name, so parallel runs do not collide in the shared abstract
    // namespace.
    std::string name = "qv-sandbox-test-" + std::to_string(getpid());
    int abstract = listenUnix(name, true);
    ASSERT_GE(abstract, 0);
    std::string profile = writeProfile(spec());
    SandboxRunOptions terminal;
    // Standard input is the pty slave, so the run has a terminal; the tiocsti argument 0 names
    // that descriptor for the probe.
    terminal.standardInput = slave;
    EXPECT_EQ(probe(profile, {"tiocsti", "0"}, terminal).out, "EPERM");
    EXPECT_EQ(probe(profile, {"connect-abstract", name}, terminal).out, "EPERM");
    EXPECT_FALSE(hasPendingConnection(abstract));
    // An app started in place (no terminal) keeps abstract sockets, which X11 displays use.
    EXPECT_EQ(probe(profile, {"connect-abstract", name}).out, "ok");
    close(abstract);
    close(slave);
    close(master);
}

TEST_F(SandboxExecTest, TheFilterRefusesCallsThatWouldChangeTheViewOrLeaveIt) {
    std::string profile = writeProfile(spec());
    // io_uring_setup is expected to fail with ENOSYS, as if the call did not exist, while the
    // others fail with EPERM.
    const std::pair<const char*, const char*> cases[] = {
        {"unshare", "EPERM"}, {"mount", "EPERM"},           {"umount", "EPERM"},
        {"add_key", "EPERM"}, {"io_uring_setup", "ENOSYS"}, {"clone-newuser", "EPERM"},
    };
    for (const auto& [call, error] : cases) EXPECT_EQ(probe(profile, {"syscall", call}).out, error) << call;
}

TEST_F(SandboxExecTest, LoaderVariablesReachOnlyTheCommand) {
    // The helper has no program interpreter, so the loader never runs for it.
    std::ifstream helper(test::sandboxHelperPath(), std::ios::binary);
    // Reads the 64-bit ELF header and then each program header at e_phoff + i × e_phentsize. E.g.
    // with e_phoff 64 and e_phentsize 56, header 2 is read at offset 176.
    Elf64_Ehdr header{};
    helper.read(reinterpret_cast<char*>(&header), sizeof header);
    ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program{};
        helper.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
        helper.read(reinterpret_cast<char*>(&program), sizeof program);
        EXPECT_NE(program.p_type, static_cast<Elf64_Word>(PT_INTERP));
    }
    SandboxRunOptions options;
    // The library named here does not exist. The probe must still start and print the value
    // unchanged, showing that the variable reaches the command.
    options.environment = {"LD_PRELOAD=/nonexistent/qv-preload.so"};
    auto result = probe(writeProfile(spec()), {"env", "LD_PRELOAD"}, options);
    EXPECT_EQ(result.out, "/nonexistent/qv-preload.so");
}

TEST_F(SandboxExecTest, WorksForAnOrdinaryUser) {
    if (getuid() != 0) GTEST_SKIP() << "the other tests already run as an ordinary user";
    const uid_t nobody = 65534;
    if (!test::userCanExecute(nobody, {test::sandboxHelperPath(), test::probePath()}))
        GTEST_SKIP() << "the build folder is not reachable for the user nobody";
    // Only the home, the project, main.c and the .ssh entries are handed to nobody, enough for
    // that user to own both the allowed file and the denied key. A refusal therefore comes from
    // the sandbox, not from file modes.
    for (const char* relative : {"", "proj", "proj/main.c", ".ssh", ".ssh/id_rsa"})
        if (chown(path(relative).c_str(), nobody, nobody) != 0) GTEST_SKIP() << "cannot hand the home to nobody";
    SandboxRunOptions options;
    options.user = nobody;
    std::string profile = writeProfile(spec());
    // The helper is started as nobody and reads the profile, so the profile folder and file must
    // be readable by that user.
    chmod(profiles_.path().c_str(), 0755);
    chmod(profile.c_str(), 0644);
    auto ok = probe(profile, {"read", path("proj/main.c")}, options);
    EXPECT_EQ(ok.out, "main") << ok.err;
    auto denied = probe(profile, {"read", path(".ssh/id_rsa")}, options);
    EXPECT_TRUE(refused(denied.out)) << denied.out << denied.err;
}

}  // namespace
}  // namespace qv::sandbox
