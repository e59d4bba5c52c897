#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/logstream/AuditRecord.h"

namespace qv {

// A live feed of kernel audit records.
class AuditSource {
public:
    virtual ~AuditSource() = default;
    // What the feed reads, for messages.
    virtual std::string name() const = 0;
    // A descriptor that becomes readable when records may be waiting.
    virtual int descriptor() const = 0;
    // The records that are waiting now; never blocks.
    virtual std::vector<AuditRecord> read() = 0;
};

// The first feed that can be read, in order of preference: the audit netlink multicast group (needs
// CAP_AUDIT_READ), the journal's audit transport, the kernel ring buffer. Each is subscribed from its
// current end, so only records that come later are read. None when no feed can be read.
std::unique_ptr<AuditSource> openAuditSource();

// Whether the kernel has auditing switched on; none when the status cannot be asked for (it needs
// CAP_AUDIT_CONTROL).
std::optional<bool> kernelAuditEnabled();

}  // namespace qv
