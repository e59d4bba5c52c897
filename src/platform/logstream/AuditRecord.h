#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Kernel audit record types this stream cares about.
namespace auditType {
constexpr int syscall = 1300;
constexpr int endOfEvent = 1320;
constexpr int landlockAccess = 1423;
constexpr int landlockDomain = 1424;
}  // namespace auditType

// One kernel audit record: "audit(<seconds>.<milliseconds>:<serial>): key=value key=value ...".
struct AuditRecord {
    int type = 0;
    int64_t seconds = 0;
    int milliseconds = 0;
    uint64_t serial = 0;
    // Values in record order; strings the kernel wrote in hex or in quotes come back decoded.
    std::vector<std::pair<std::string, std::string>> fields;

    const std::string* field(std::string_view key) const;

    // The record text as the netlink message carries it, with the type from the message header.
    static std::optional<AuditRecord> parse(int type, std::string_view text);
    // A record printed with its type: "... type=1423 audit(...): ..." (kernel ring buffer, audit log files).
    static std::optional<AuditRecord> parseTyped(std::string_view line);
};

// One Landlock denial, with the process that caused it.
struct Denial {
    int64_t seconds = 0;
    int milliseconds = 0;
    int32_t pid = 0;
    std::string process;
    std::string operation;
    std::string target;
};

// The operation word for a Landlock blocker ("fs.read_file" gives "file-read-data"); unknown blockers are
// passed on as they are.
std::string operationForBlocker(std::string_view blocker);

// One output line (without its line feed), time in the local time zone:
// "2026-12-14 09:05:09.123000 E  kernel[0:0] Sandbox: cat(4711) deny(1) file-read-data /home/ann/.ssh/id_rsa".
// Control characters in the process name and target are escaped so a line can never be split or forged.
std::string denialLine(const Denial& denial);

// Pairs each Landlock access record with the syscall record of the same serial, which names the process.
// Access records whose syscall record never comes (a task without an audit context) are completed at the
// end of their event or after `patience`, with the process that created the Landlock domain.
class DenialPairing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds patience{500};

    // Takes one record; returns the denials it completes.
    std::vector<Denial> add(const AuditRecord& record, Clock::time_point now);
    // Completes the denials that waited longer than `patience`.
    std::vector<Denial> expire(Clock::time_point now);
    // When the oldest waiting denial runs out of patience; none when nothing waits.
    std::optional<Clock::time_point> nextDeadline() const;

private:
    struct Waiting {
        Denial denial;
        std::string domain;
        Clock::time_point since;
    };
    struct Creator {
        int32_t pid = 0;
        std::string process;
    };
    std::vector<Denial> complete(uint64_t serial, const Creator* process);
    Denial withCreator(Waiting waiting) const;

    std::map<uint64_t, std::vector<Waiting>> waiting_;
    std::map<std::string, Creator> creators_;
};

}  // namespace qv
