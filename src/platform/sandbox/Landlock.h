#pragma once

#include "platform/sandbox/FilePlan.h"

namespace qv::sandbox::landlock {

// The kernel's Landlock ABI version; 0 when Landlock is missing or turned off.
int abiVersion();

// A ruleset built from a plan's grants, still to be enforced. The file descriptor stays open until
// `restrictSelf` or destruction.
class Ruleset {
public:
    // `scoped` also keeps the session from abstract Unix sockets and from signalling processes outside it.
    // Throws std::system_error when the kernel refuses the ruleset or a rule.
    Ruleset(const FilePlan& plan, bool scoped);
    ~Ruleset();
    Ruleset(const Ruleset&) = delete;
    Ruleset& operator=(const Ruleset&) = delete;

    // Whether the kernel could honour `scoped` (it needs ABI 6).
    bool scopesApplied() const { return scopesApplied_; }

    // Confines the calling thread (no new privileges must already be set). Denials of the program that is
    // executed afterwards are audited by the kernel where it can do so.
    void restrictSelf();

private:
    int fd_ = -1;
    int abi_ = 0;
    bool scopesApplied_ = false;
};

}  // namespace qv::sandbox::landlock
