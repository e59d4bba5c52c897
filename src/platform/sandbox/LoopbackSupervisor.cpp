/*
 * Runs a seccomp user-notification supervisor in a detached process that decides the session's
 * socket calls that name an address. start forks twice so the supervisor's parent exits at once,
 * and returns an object holding one pipe to the supervisor and one from it. handOver then writes
 * the listener's descriptor number, and the supervisor copies that descriptor out of the session
 * with pidfd_getfd and answers with one byte. serve then loops over notifications: allowed reads
 * each address from the caller's memory and checks it with addressAllowed, and the call either
 * continues or fails with EACCES.
 */
#include "platform/sandbox/LoopbackSupervisor.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace qv::sandbox {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Succeeds only when all length bytes were copied; a partial read counts as failure.
bool readMemory(pid_t pid, std::uint64_t address, void* buffer, std::size_t length) {
    iovec local{buffer, length};
    iovec remote{reinterpret_cast<void*>(address), length};
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
}

// Reads and judges the address at `address`; an address that cannot be read is refused.
bool addressAt(pid_t pid, std::uint64_t address, std::uint64_t length) {
    if (address == 0) return true;  // no address: the socket's connected peer, checked when it connected
    unsigned char buffer[sizeof(sockaddr_storage)] = {};
    // The length is capped at the buffer size; addressAllowed then refuses any size too small for
    // the address family.
    std::size_t size = std::min<std::uint64_t>(length, sizeof buffer);
    if (!readMemory(pid, address, buffer, size)) return false;
    return LoopbackSupervisor::addressAllowed(buffer, size);
}

// Only msg_name and msg_namelen of the caller's msghdr are judged; a null msg_name passes as the
// connected peer.
bool messageAllowed(pid_t pid, std::uint64_t address) {
    msghdr message{};
    if (!readMemory(pid, address, &message, sizeof message)) return false;
    return addressAt(pid, reinterpret_cast<std::uint64_t>(message.msg_name), message.msg_namelen);
}

// Argument positions follow each call's signature: connect and bind pass the address and length as
// the second and third arguments, sendto as the fifth and sixth, and sendmsg passes its msghdr as
// the second. Any other call number is refused.
bool allowed(const seccomp_notif& request) {
    pid_t pid = static_cast<pid_t>(request.pid);
    const auto& args = request.data.args;
    long nr = request.data.nr;
    if (nr == SYS_connect || nr == SYS_bind) return addressAt(pid, args[1], args[2]);
    if (nr == SYS_sendto) return addressAt(pid, args[4], args[5]);
    if (nr == SYS_sendmsg) return messageAllowed(pid, args[1]);
    if (nr == SYS_sendmmsg) {
        // Example: sendmmsg with vlen 3 checks the msghdr at the start of each of three mmsghdr
        // entries. The count is capped at UIO_MAXIOV, the kernel's own limit, and one refused
        // entry refuses the whole call.
        std::uint64_t count = std::min<std::uint64_t>(args[2], UIO_MAXIOV);
        for (std::uint64_t i = 0; i < count; ++i)
            if (!messageAllowed(pid, args[1] + i * sizeof(mmsghdr))) return false;
        return true;
    }
    return false;
}

[[noreturn]] void serve(int listener) {
    seccomp_notif request{};
    seccomp_notif_resp response{};
    while (true) {
        pollfd wait{listener, POLLIN, 0};
        // An interrupted wait retries; any other poll failure ends the supervisor.
        if (poll(&wait, 1, -1) < 0) {
            if (errno == EINTR) continue;
            _exit(0);
        }
        if (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) _exit(0);  // the session has ended
        std::memset(&request, 0, sizeof request);
        // ENOENT means the caller went away before its notification was received, so the loop
        // moves on.
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
            if (errno == EINTR || errno == ENOENT) continue;
            _exit(0);
        }
        bool ok = allowed(request);
        std::memset(&response, 0, sizeof response);
        response.id = request.id;
        // The caller may have died and its pid been reused while its memory was read.
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &request.id) != 0) continue;
        if (ok) {
            // CONTINUE makes the kernel run the original call in the caller; error must stay 0
            // with this flag.
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        } else {
            response.error = -EACCES;
        }
        // The send result is ignored, because the caller may have died since the validity check.
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
}

}  // namespace

bool LoopbackSupervisor::addressAllowed(const unsigned char* address, std::size_t length) {
    if (length < sizeof(sa_family_t)) return false;
    sa_family_t family;
    std::memcpy(&family, address, sizeof family);
    switch (family) {
        case AF_UNIX:
        case AF_UNSPEC:  // connect(AF_UNSPEC) drops a datagram socket's peer
        case AF_NETLINK:
            return true;
        case AF_INET: {
            if (length < sizeof(sockaddr_in)) return false;
            sockaddr_in in;
            std::memcpy(&in, address, sizeof in);
            return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
        }
        case AF_INET6: {
            if (length < sizeof(sockaddr_in6)) return false;
            sockaddr_in6 in6;
            std::memcpy(&in6, address, sizeof in6);
            const unsigned char* b = in6.sin6_addr.s6_addr;
            static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
            static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
            return std::memcmp(b, loopback, 16) == 0 || (std::memcmp(b, mapped, 12) == 0 && b[12] == 127);
        }
        default:
            return false;
    }
}

LoopbackSupervisor LoopbackSupervisor::start() {
    int toSupervisor[2];
    int fromSupervisor[2];
    if (pipe2(toSupervisor, O_CLOEXEC) != 0 || pipe2(fromSupervisor, O_CLOEXEC) != 0)
        fail("cannot create the supervisor's pipes");
    // Taken before forking, so the supervisor still knows the session's pid after its own parent
    // has exited.
    pid_t session = getpid();
    pid_t middle = fork();
    if (middle < 0) fail("cannot start the supervisor");
    if (middle == 0) {
        // Fork once more and let the middle process end, so the supervisor is nobody's child in the session.
        if (fork() != 0) _exit(0);
        int in = toSupervisor[0];
        int out = fromSupervisor[1];
        int number = -1;
        // Blocks until handOver sends the descriptor number as it is in the session; a short read,
        // as when the session closes its pipe end, ends the supervisor.
        if (read(in, &number, sizeof number) != sizeof number) _exit(0);
        // pidfd_getfd duplicates the session's descriptor into this process, which needs
        // ptrace-level access to the session.
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, session, 0));
        int listener = pidfd < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, number, 0));
        char answer = listener < 0 ? 0 : 1;
        // The answer byte is sent even on failure so that handOver does not block; the supervisor
        // then exits.
        if (write(out, &answer, 1) != 1 || listener < 0) _exit(0);
        // Keep nothing of the session's open files, so that pipes and terminals see their end in time.
        if (listener > 0) close_range(0, listener - 1, 0);
        // Closes everything above the listener, so with the line before only the listener stays
        // open, pipe ends included.
        close_range(listener + 1, ~0u, 0);
        serve(listener);
    }
    int status = 0;
    // Reaps the middle process, which exits right after its fork, so no zombie is left in the
    // session.
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The session keeps only the write end to the supervisor and the read end from it.
    close(toSupervisor[0]);
    close(fromSupervisor[1]);
    return LoopbackSupervisor(toSupervisor[1], fromSupervisor[0]);
}

void LoopbackSupervisor::handOver(int listener) {
    char answer = 0;
    if (write(to_, &listener, sizeof listener) != sizeof listener || read(from_, &answer, 1) != 1 || answer != 1) {
        // A short write or read can leave errno at 0; EPROTO then stands for the refused handover.
        errno = errno ? errno : EPROTO;
        fail("the network supervisor did not take over");
    }
    close(to_);
    close(from_);
    // Once the supervisor holds its own copy, the session closes the copy it passed in.
    close(listener);
}

}  // namespace qv::sandbox
