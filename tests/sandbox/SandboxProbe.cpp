/*
 * Carries out the actions the test binary performs when it runs as a probe inside the sandbox.
 * runProbe picks an action by its first argument and makes the matching system call. report turns
 * the outcome into "ok" or the errno name on standard output, with exit status 0 or 1. The IP and
 * Unix socket actions go through helpers that build the address. Output is flushed at once because
 * the parent compares the whole of what was printed.
 */
#include "sandbox/SandboxProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace qv::test {
namespace {

// Reads errno, so it must be called right after the call being reported. strerrorname_np gives the
// symbolic name such as EACCES, or null for an unknown value, which prints as E?.
int report(bool ok) {
    if (ok) {
        std::cout << "ok" << std::flush;
        return 0;
    }
    const char* name = strerrorname_np(errno);
    std::cout << (name ? name : "E?") << std::flush;
    return 1;
}

bool ipAddress(const std::string& host, int port, sockaddr_storage& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *in;
        return true;
    }
    if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *in6;
        return true;
    }
    return false;
}

// Exit 2 for an unparsable host keeps a bad argument apart from a refusal. udp-send uses a
// datagram socket and counts as success only if its one byte was sent.
int ipProbe(const std::string& action, const std::string& host, int port) {
    sockaddr_storage address;
    socklen_t length = 0;
    if (!ipAddress(host, port, address, length)) return 2;
    bool datagram = action == "udp-send";
    int fd = socket(address.ss_family, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) return report(false);
    auto* sa = reinterpret_cast<sockaddr*>(&address);
    if (action == "connect-tcp") return report(connect(fd, sa, length) == 0);
    if (action == "bind-tcp") return report(bind(fd, sa, length) == 0);
    // Every action except connect-tcp and bind-tcp ends here, and runProbe sends only udp-send
    // down this path.
    return report(sendto(fd, "x", 1, 0, sa, length) == 1);
}

// Uses the same address layout as the tests' listener: a leading zero byte marks an abstract name.
// The copy is capped so the name cannot run past sun_path.
int unixProbe(const std::string& name, bool abstract) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return report(false);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, name.data(), std::min(name.size(), sizeof address.sun_path - 1 - offset));
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
    return report(connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0);
}

}  // namespace

// argv[0] is the action, not the program name, because the binary and --probe are already stripped
// off. arg(i) yields an empty string past the end, so a missing optional argument, such as write's
// text, becomes empty.
int runProbe(int argc, char** argv) {
    if (argc < 1) return 2;
    std::string action = argv[0];
    auto arg = [&](int i) { return i < argc ? std::string(argv[i]) : std::string(); };
    if (action == "read") {
        int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
        if (fd < 0) return report(false);
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) return report(false);
        // Only one read of up to 4096 bytes is printed, which is enough for the small files the
        // tests compare.
        std::cout << std::string(buffer, static_cast<std::size_t>(n)) << std::flush;
        return 0;
    }
    if (action == "write" || action == "create") {
        // create uses O_EXCL, so an existing file makes it fail instead of being overwritten.
        // write truncates, so writing "" empties the file.
        int flags = O_WRONLY | O_CLOEXEC | (action == "create" ? O_CREAT | O_EXCL : O_TRUNC);
        int fd = open(argv[1], flags, 0644);
        if (fd < 0) return report(false);
        std::string text = arg(2);
        return report(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    }
    if (action == "rename") return report(rename(argv[1], argv[2]) == 0);
    if (action == "link") return report(link(argv[1], argv[2]) == 0);
    // Only making the link is tested; symlink does not look at its target.
    if (action == "symlink") return report(symlink(argv[1], argv[2]) == 0);
    if (action == "unlink") return report(unlink(argv[1]) == 0);
    if (action == "mkdir") return report(mkdir(argv[1], 0755) == 0);
    if (action == "connect-tcp" || action == "bind-tcp" || action == "udp-send")
        return ipProbe(action, arg(1), std::atoi(arg(2).c_str()));
    if (action == "connect-unix") return unixProbe(arg(1), false);
    if (action == "connect-abstract") return unixProbe(arg(1), true);
    if (action == "tiocsti") {
        // Take the terminal as controlling terminal first: the kernel lets a process type into that one.
        int fd = std::atoi(arg(1).c_str());
        if (setsid() < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) return report(false);
        char c = '#';
        return report(ioctl(fd, TIOCSTI, &c) == 0);
    }
    if (action == "syscall") {
        // Calls a session must not make; each reports its error. The mount calls name a path that does
        // not exist, so that run anywhere else they change nothing: the filter refuses them before any
        // lookup (EPERM), the kernel would answer ENOENT.
        const char* nowhere = "/nonexistent/qv-sandbox-probe";
        std::string name = arg(1);
        long rc = -1;
        errno = 0;
        if (name == "unshare") rc = unshare(CLONE_NEWUSER | CLONE_NEWNS);
        if (name == "mount") rc = mount("none", nowhere, "tmpfs", 0, nullptr);
        if (name == "umount") rc = umount2(nowhere, MNT_DETACH);
        if (name == "add_key") rc = syscall(SYS_add_key, "user", "qv-test", "x", 1, KEY_SPEC_PROCESS_KEYRING);
        if (name == "io_uring_setup") {
            char params[120] = {};
            rc = syscall(SYS_io_uring_setup, 4, params);
        }
        // A raw clone with no stack behaves like fork and returns 0 in the child, which the next
        // line ends, so only the parent reports.
        if (name == "clone-newuser") rc = syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, 0);
        if (rc == 0) _exit(0);  // a child of the clone, or a call that worked
        return report(rc >= 0);
    }
    if (action == "env") {
        const char* value = std::getenv(argv[1]);
        std::cout << (value ? value : "(unset)") << std::flush;
        return 0;
    }
    if (action == "pid") {
        std::cout << getpid() << std::flush;
        return 0;
    }
    if (action == "exit") return std::atoi(arg(1).c_str());
    if (action == "raise") {
        // The default action is restored first, so a signal that was ignored or handled still ends
        // the process; return 0 is reached only if it does not.
        std::signal(std::atoi(arg(1).c_str()), SIG_DFL);
        raise(std::atoi(arg(1).c_str()));
        return 0;
    }
    if (action == "sleep") {
        sleep(static_cast<unsigned>(std::atoi(arg(1).c_str())));
        return 0;
    }
    // An unknown action exits with 2, like a malformed IP host.
    return 2;
}

}  // namespace qv::test
