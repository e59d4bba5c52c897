/*
 * Builds and loads the session's seccomp filter with libseccomp. The default action allows every
 * call, and added rules make chosen calls fail with a set errno; in local network mode, calls that
 * carry an address go to a user-space listener instead. Refusals for calls that do not exist on
 * the architecture are skipped. The Context releases the filter when install returns or throws.
 */
#include "platform/sandbox/SyscallFilter.h"

#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

namespace qv::sandbox::syscall_filter {
namespace {

// Deleter that lets unique_ptr release the libseccomp context on every exit path.
struct ContextFree {
    void operator()(scmp_filter_ctx ctx) const { seccomp_release(ctx); }
};
using Context = std::unique_ptr<void, ContextFree>;

// libseccomp returns negative errno values; these become a system_error naming the step that
// failed.
void check(int rc, const std::string& what) {
    if (rc < 0) throw std::system_error(-rc, std::generic_category(), "cannot build the syscall filter: " + what);
}

// Resolves the call by name, so a call the architecture lacks is skipped instead of failing the
// build.
void refuse(scmp_filter_ctx ctx, const char* name, int error) {
    int nr = seccomp_syscall_resolve_name(name);
    if (nr == __NR_SCMP_ERROR) return;  // not a call on this architecture
    check(seccomp_rule_add(ctx, SCMP_ACT_ERRNO(error), nr, 0), name);
}

}  // namespace

int install(NetworkMode mode) {
    Context ctx(seccomp_init(SCMP_ACT_ALLOW));
    if (!ctx) throw std::system_error(ENOMEM, std::generic_category(), "cannot build the syscall filter");
    scmp_filter_ctx c = ctx.get();

    for (const char* name :
         {"mount", "umount", "umount2", "pivot_root", "move_mount", "open_tree", "fsopen", "fsconfig", "fsmount",
          "fspick", "mount_setattr", "unshare", "setns", "add_key", "request_key", "keyctl"})
        refuse(c, name, EPERM);
    // Without io_uring programs fall back to ordinary calls, which this filter sees.
    refuse(c, "io_uring_setup", ENOSYS);
    // clone3 passes its flags in memory, out of the filter's sight; C libraries fall back to clone.
    refuse(c, "clone3", ENOSYS);
    // Each namespace flag gets its own rule, matching when that bit is set in clone's first
    // argument, so a clone with any of these flags fails with EPERM.
    for (unsigned long flag :
         {CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWCGROUP})
        check(seccomp_rule_add(c, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)),
              "clone");
    // Only the low 32 bits of the request argument are compared, so a request passed with other
    // upper bits still matches.
    for (unsigned long request : {TIOCSTI, TIOCLINUX})
        check(seccomp_rule_add(c, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                               SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffu, request)),
              "ioctl");

    // Packet sockets are refused unless the network is full.
    if (mode != NetworkMode::full)
        check(seccomp_rule_add(c, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 1,
                               SCMP_A0(SCMP_CMP_EQ, scmp_datum_t{AF_PACKET})),
              "socket");
    // Off also refuses IPv4 and IPv6 sockets; Unix sockets stay available.
    if (mode == NetworkMode::off) {
        for (scmp_datum_t family : {AF_INET, AF_INET6})
            check(seccomp_rule_add(c, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_EQ, family)),
                  "socket");
    }
    if (mode == NetworkMode::local) {
        for (int nr : {SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(sendmsg), SCMP_SYS(sendmmsg)})
            check(seccomp_rule_add(c, SCMP_ACT_NOTIFY, nr, 0), "notify");
        // sendto without an address sends on a connected socket, whose address was checked at connect.
        check(seccomp_rule_add(c, SCMP_ACT_NOTIFY, SCMP_SYS(sendto), 1, SCMP_A4(SCMP_CMP_NE, 0)), "sendto");
    }
    check(seccomp_load(c), "load");
    // Outside local mode there is no listener, and -1 is returned.
    if (mode != NetworkMode::local) return -1;
    int fd = seccomp_notify_fd(c);
    if (fd < 0) throw std::system_error(-fd, std::generic_category(), "cannot get the supervisor's descriptor");
    return fd;
}

}  // namespace qv::sandbox::syscall_filter
