/*
 * Exercises parsing of kernel audit records and the pairing that turns a denial record plus the
 * other records of its event into one log line. Records are parsed from raw netlink text, or from
 * typed kernel-log lines, into type, seconds, milliseconds, serial and decoded fields.
 * DenialPairing receives them in arrival order with a clock time. It returns finished denials and
 * holds a denial until its event's syscall record arrives or its patience runs out. The fixture
 * pins TZ so that the stamps in the expected lines are fixed.
 */
#include "platform/logstream/AuditRecord.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

using Clock = DenialPairing::Clock;

// Records as the kernel delivered them on the audit netlink group (type from the message header).
struct Captured {
    int type;
    // Raw record body starting with the audit(seconds.millis:serial) stamp; it may be pointed at a
    // std::string later, which must then outlive its use, as in the blocker cases.
    const char* text;
};

// A denied read of "/root/my secret" by cat: the path has a blank, so the kernel wrote it in hex.
const std::vector<Captured> catReadsSecret = {
    {1423,
     "audit(1797225291.667:2): domain=19ce3984a blockers=fs.read_file path=2F726F6F742F6D7920736563726574 "
     "dev=\"vda\" ino=11100161"},
    {1424,
     "audit(1797225291.667:2): domain=19ce3984a status=allocated mode=enforcing pid=12428 uid=0 "
     "exe=\"/tmp/observe-exp/ll\" comm=\"ll\""},
    {1300,
     "audit(1797225291.667:2): arch=c000003e syscall=257 success=no exit=-13 a0=ffffff9c a1=7ffcad98ea88 a2=0 a3=0 "
     "items=0 ppid=12381 pid=12428 auid=4294967295 uid=0 gid=0 euid=0 suid=0 fsuid=0 egid=0 sgid=0 fsgid=0 "
     "tty=(none) ses=4294967295 comm=\"cat\" exe=\"/usr/bin/cat\" key=(null)"},
    {1327, "audit(1797225291.667:2): proctitle=636174002F726F6F742F6D7920736563726574"},
    {1320, "audit(1797225291.667:2): "},
};

class AuditRecordTest : public ::testing::Test {
protected:
    // Denial lines print local time, so each test gets a fixed zone; tzset makes the C library
    // reread TZ after the change.
    void SetUp() override {
        // One hour east of UTC, written as a POSIX rule so no time zone files are needed.
        tz_.emplace("TZ", "CET-1");
        ::tzset();
    }
    // Dropping the ScopedEnv restores the previous TZ, and tzset must follow so that later tests
    // see that zone again.
    void TearDown() override {
        tz_.reset();
        ::tzset();
    }

    // Feeds every record to one shared pairing in order, all at the same instant so that nothing
    // expires, and collects the formatted line of each denial the pairing completes; a record that
    // fails to parse is reported as a failure and skipped.
    static std::vector<std::string> pairAll(const std::vector<Captured>& records) {
        DenialPairing pairing;
        std::vector<std::string> lines;
        auto now = Clock::now();
        for (const auto& captured : records) {
            auto record = AuditRecord::parse(captured.type, captured.text);
            EXPECT_TRUE(record) << captured.text;
            if (!record) continue;
            for (const auto& denial : pairing.add(*record, now)) lines.push_back(denialLine(denial));
        }
        return lines;
    }

private:
    // Optional so that the variable is set in SetUp and restored by reset in TearDown rather than
    // at fixture construction.
    std::optional<test::ScopedEnv> tz_;
};

TEST_F(AuditRecordTest, ParsesStampAndDecodesHexAndQuotedStrings) {
    auto record = AuditRecord::parse(1423, catReadsSecret[0].text);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->type, 1423);
    // The stamp splits at '.' and ':' into whole seconds, three millisecond digits and the event
    // serial.
    EXPECT_EQ(record->seconds, 1797225291);
    EXPECT_EQ(record->milliseconds, 667);
    EXPECT_EQ(record->serial, 2u);
    ASSERT_TRUE(record->field("path"));
    // The hex-written path decodes to text that keeps its blank, and the quoted dev value loses
    // its quotes.
    EXPECT_EQ(*record->field("path"), "/root/my secret");
    EXPECT_EQ(*record->field("dev"), "vda");
    // Numbers that happen to look like hex are only decoded for the kernel's string fields.
    EXPECT_EQ(*record->field("ino"), "11100161");
    EXPECT_EQ(*record->field("domain"), "19ce3984a");
    EXPECT_EQ(record->field("missing"), nullptr);
}

TEST_F(AuditRecordTest, ReadsTypedLinesOfTheKernelLog) {
    auto record = AuditRecord::parseTyped(
        "audit: type=1423 audit(1797225291.667:3): domain=19ce3984d blockers=fs.make_reg path=\"/tmp/observe-exp\" "
        "dev=\"vda\" ino=10952800");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->type, 1423);
    EXPECT_EQ(record->serial, 3u);
    EXPECT_EQ(*record->field("path"), "/tmp/observe-exp");
}

TEST_F(AuditRecordTest, RefusesMalformedRecords) {
    // Each text breaks the stamp: it is empty, unterminated, missing the millisecond part,
    // non-numeric in its seconds, four digits long in its milliseconds, empty in its serial, or
    // has no audit( stamp at all.
    for (const char* text : {"", "audit(", "audit(1797225291:2): a=b", "audit(x.667:2): a=b", "audit(1.2345:2): a=b",
                             "audit(1.667:): a=b", "type=1423 no stamp"}) {
        EXPECT_FALSE(AuditRecord::parse(1423, text)) << text;
    }
    // A non-numeric type= value makes parseTyped fail.
    EXPECT_FALSE(AuditRecord::parseTyped("audit: type=abc audit(1.2:3): x=y"));
}

TEST_F(AuditRecordTest, PairsADenialWithItsSyscallRecord) {
    // The process name comes from the syscall record (cat) rather than from the domain record's
    // comm, and the pid 12428 is the same in both records; the stamp keeps the milliseconds as six
    // digits.
    EXPECT_EQ(pairAll(catReadsSecret),
              std::vector<std::string>{"2026-12-14 06:14:51.667000 E  kernel[0:0] Sandbox: cat(12428) deny(1) "
                                       "file-read-data /root/my secret"});
}

TEST_F(AuditRecordTest, NamesOperationsAndTargetsForEachBlocker) {
    struct Case {
        const char* record;
        const char* operationAndTarget;
    };
    const std::vector<Case> cases = {
        {"blockers=fs.read_file path=\"/etc/shadow\"", "file-read-data /etc/shadow"},
        {"blockers=fs.read_dir path=\"/root\"", "file-read-data /root"},
        {"blockers=fs.execute path=\"/usr/bin/id\"", "process-exec /usr/bin/id"},
        {"blockers=fs.write_file path=\"/dev/null\"", "file-write-data /dev/null"},
        {"blockers=fs.truncate path=\"/home/ann/.zshrc\"", "file-write-data /home/ann/.zshrc"},
        {"blockers=fs.make_reg path=\"/tmp/observe-exp\"", "file-write-create /tmp/observe-exp"},
        {"blockers=fs.refer path=\"/tmp\"", "file-write-create /tmp"},
        {"blockers=fs.remove_file path=\"/home/ann\"", "file-write-unlink /home/ann"},
        {"blockers=fs.ioctl_dev path=\"/dev/tty\"", "file-ioctl /dev/tty"},
        {"blockers=fs.write_file,fs.truncate path=\"/etc/hosts\"", "file-write-data /etc/hosts"},
        {"blockers=net.connect_tcp daddr=127.0.0.1 dest=9", "network-outbound 127.0.0.1:9"},
        {"blockers=net.connect_tcp daddr=::1 dest=443", "network-outbound [::1]:443"},
        {"blockers=net.bind_tcp saddr=127.0.0.1 src=8099", "network-bind 127.0.0.1:8099"},
        {"blockers=net.bind_tcp src=8080", "network-bind 0.0.0.0:8080"},
        {"blockers=scope.signal opid=1 ocomm=\"process_api\"", "signal process_api(1)"},
        {"blockers=scope.abstract_unix_socket path=00616263", "network-outbound @abc"},
        {"blockers=fs.change_topology", "fs.change_topology "},
        // A name with a line feed cannot start a forged line of its own.
        {"blockers=fs.read_file path=2F746D702F610A32303236", "file-read-data /tmp/a\\x0a2026"},
    };
    // Each case builds a denial with serial 7 and a minimal syscall record of the same event, so
    // only the blocker and its fields decide the operation and target.
    for (const auto& [fields, expected] : cases) {
        std::vector<Captured> records = {
            {1423, nullptr},
            {1300, "audit(1797225291.000:7): pid=42 comm=\"tool\""},
        };
        std::string text = std::string("audit(1797225291.000:7): domain=1 ") + fields;
        // records[0].text points into text, which lives until the end of this iteration and so
        // past the pairAll call.
        records[0].text = text.c_str();
        auto lines = pairAll(records);
        ASSERT_EQ(lines.size(), 1u) << fields;
        EXPECT_EQ(lines[0],
                  std::string("2026-12-14 06:14:51.000000 E  kernel[0:0] Sandbox: tool(42) deny(1) ") + expected)
            << fields;
    }
}

TEST_F(AuditRecordTest, WithoutASyscallRecordTheDomainCreatorIsNamed) {
    // The event ends without a syscall record: the process that created the Landlock domain stands in.
    std::vector<Captured> records = catReadsSecret;
    // Index 2 holds the syscall record, so the expected line shows ll, the comm of the domain
    // record.
    records.erase(records.begin() + 2);
    EXPECT_EQ(pairAll(records),
              std::vector<std::string>{"2026-12-14 06:14:51.667000 E  kernel[0:0] Sandbox: ll(12428) deny(1) "
                                       "file-read-data /root/my secret"});
}

TEST_F(AuditRecordTest, WaitingDenialsRunOutOfPatience) {
    DenialPairing pairing;
    auto start = Clock::now();
    // An empty pairing has no deadline to wait for.
    EXPECT_FALSE(pairing.nextDeadline());
    auto access = AuditRecord::parse(1423, "audit(1797225291.000:9): domain=5 blockers=fs.read_file path=\"/a\"");
    ASSERT_TRUE(access);
    // Without its syscall record the denial is held, and its deadline is its arrival time plus
    // patience.
    EXPECT_TRUE(pairing.add(*access, start).empty());
    ASSERT_TRUE(pairing.nextDeadline());
    EXPECT_EQ(*pairing.nextDeadline(), start + DenialPairing::patience);
    EXPECT_TRUE(pairing.expire(start + DenialPairing::patience / 2).empty());

    // Expiry at exactly the deadline releases the denial, so the boundary is inclusive; the denial
    // is reported with process ? and pid 0 and keeps its target.
    auto late = pairing.expire(start + DenialPairing::patience);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].process, "?");
    EXPECT_EQ(late[0].pid, 0);
    EXPECT_EQ(late[0].target, "/a");
    EXPECT_FALSE(pairing.nextDeadline());
    // A syscall record that comes after the denial was given up on completes nothing.
    auto syscall = AuditRecord::parse(1300, "audit(1797225291.000:9): pid=3 comm=\"x\"");
    // Serial 9 no longer matches anything because the expired denial has left the pairing.
    EXPECT_TRUE(pairing.add(*syscall, start).empty());
}

TEST_F(AuditRecordTest, RecordsOfOtherKindsPassWithoutOutput) {
    std::vector<Captured> records = {
        {1335, "audit(1797225291.299:1): pid=12386 uid=0 comm=\"python3\" nl-mcgrp=1 op=connect res=1"},
        {1300, "audit(1797225291.299:1): arch=c000003e syscall=49 success=yes pid=12386 comm=\"python3\""},
        {1320, "audit(1797225291.299:1): "},
        {1424, "audit(1797225291.747:6): domain=19ce3984a status=deallocated denials=1"},
    };
    // Only denial records produce lines: the serial 1 records carry no denial, and a deallocation
    // domain record on its own completes nothing.
    EXPECT_TRUE(pairAll(records).empty());
}

}  // namespace
}  // namespace qv
