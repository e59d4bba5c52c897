// Kernel auditing switched on for one test through scripts/kernel-audit; only test binaries include this (it
// needs QV_SOURCE_DIR and the platform library).
#pragma once

#include <cstdlib>
#include <string>

#include "platform/logstream/AuditSource.h"

namespace qv::test {

// Turns kernel auditing on for a test when it is off, and back off afterwards.
class KernelAudit {
public:
    KernelAudit() = default;
    KernelAudit(const KernelAudit&) = delete;
    KernelAudit& operator=(const KernelAudit&) = delete;
    ~KernelAudit() {
        if (turnedOn_) script("off");
    }

    // Empty when auditing is on; otherwise why the test cannot run.
    std::string enable() {
        const auto enabled = kernelAuditEnabled();
        if (!enabled) return "the kernel's audit status cannot be read (needs CAP_AUDIT_CONTROL)";
        if (*enabled) return {};
        if (!script("on")) return "kernel audit is off and cannot be turned on (scripts/kernel-audit)";
        turnedOn_ = true;
        return {};
    }

private:
    static bool script(const std::string& action) {
        const std::string command = std::string(QV_SOURCE_DIR) + "/scripts/kernel-audit " + action + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    bool turnedOn_ = false;
};

}  // namespace qv::test
