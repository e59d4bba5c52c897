#pragma once

#include <sys/types.h>
#include <cstddef>

namespace qv::sandbox {

// For the `local` network mode: a process outside the session's seccomp filter that answers the
// session's connect, bind and send calls that name an address. Unix and netlink addresses pass, and so do
// the loopback addresses (127.0.0.0/8, ::1, ::ffff:127.0.0.0/104); any other address is refused with
// EACCES. It runs detached from the session (not a child of it), so the session keeps the pid that was
// started, and it ends when the last process of the session is gone.
//
// Known limit: the address is read from the caller's memory, checked, and the call then proceeds in the
// caller, which reads it again; a program that rewrites the address from another thread in between can
// reach a refused address.
class LoopbackSupervisor {
public:
    // Forks the supervisor; call after the session's Landlock domain exists and before its filter.
    // Throws std::system_error.
    static LoopbackSupervisor start();

    // Hands the filter's listening descriptor over and returns once the supervisor holds it.
    void handOver(int listener);

    // Whether a socket address (as passed to connect, bind or sendto) may be used in a `local` session.
    static bool addressAllowed(const unsigned char* address, std::size_t length);

private:
    LoopbackSupervisor(int toSupervisor, int fromSupervisor) : to_(toSupervisor), from_(fromSupervisor) {}
    int to_;
    int from_;
};

}  // namespace qv::sandbox
