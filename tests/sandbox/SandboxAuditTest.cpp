/*
 * Checks that a read denied by the sandbox leaves a kernel audit record naming the path, and that
 * the syscall record sharing its serial carries the probe's pid. It skips unless it runs as root
 * on Landlock ABI 7 or later with audit enabled by KernelAudit. A netlink socket subscribed to the
 * audit read-log group is bound before the probe runs, so its records queue up, and records are
 * then read until the denial and its syscall record are both in hand or five seconds pass.
 */
#include "platform/sandbox/Landlock.h"

#include "sandbox/ProfileFixture.h"
#include "sandbox/SandboxRun.h"
#include "support/KernelAudit.h"
#include "support/TempHome.h"

#include <linux/audit.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

namespace qv::sandbox {
namespace {

constexpr int kLandlockAccessRecord = 1423;

// The serial of a record's text, "audit(1734.567:89): ..." gives "89".
std::string serialOf(const std::string& text) {
    // For "audit(1734.567:89): ..." the colon sits at index 14 and the ')' at 17, giving
    // substr(15, 2) = "89"; a missing or misplaced mark gives an empty string.
    auto colon = text.find(':');
    auto close = text.find(')');
    if (colon == std::string::npos || close == std::string::npos || close < colon) return {};
    return text.substr(colon + 1, close - colon - 1);
}

TEST(SandboxAuditTest, ADeniedReadLeavesALandlockRecordWithThePathAndThePid) {
    if (geteuid() != 0) GTEST_SKIP() << "reading the kernel's audit records needs root";
    if (landlock::abiVersion() < 7) GTEST_SKIP() << "the kernel audits Landlock denials from ABI 7 on";
    test::KernelAudit audit;
    if (const auto reason = audit.enable(); !reason.empty()) GTEST_SKIP() << reason;

    // Bound before the probe starts, so no record from the run is missed.
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_AUDIT);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = AUDIT_NLGRP_READLOG;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    test::TempHome home;
    std::string secret = home.write(".ssh/id_rsa", "PRIVATE KEY");
    test::TempHome profiles;
    test::ProfileSpec spec;
    spec.home = home.path();
    // The probe is this test binary, so the build folder joins the system roots to stay readable
    // inside the sandbox.
    spec.systemRoots.push_back(QV_BUILD_DIR);
    spec.hiddenPaths = {home / ".ssh"};
    std::string profile = profiles / "profile.sb";
    std::ofstream(profile) << test::sandboxProfile(spec);
    // The probe reports the failed read's error name, EACCES here.
    auto run = test::runProbe(profile, home.path(), {"read", secret});
    EXPECT_EQ(run.out, "EACCES") << run.err;

    // Collect records until the denial and its syscall record have both arrived.
    std::map<std::string, std::string> syscallBySerial;
    std::string denialSerial;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        // A 200 ms poll timeout only sends the loop back to check the deadline.
        if (poll(&wait, 1, 200) <= 0) continue;
        char buffer[16384];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // A receive error or an empty read ends the wait early.
        if (n <= 0) break;
        // One record per datagram; the header's length field is not reliable for audit records.
        if (n < static_cast<ssize_t>(NLMSG_HDRLEN)) continue;
        const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
        std::string text(buffer + NLMSG_HDRLEN, static_cast<std::size_t>(n) - NLMSG_HDRLEN);
        text = text.substr(0, text.find('\0'));
        // Both the path and fs.read_file must appear, so other Landlock denials are ignored.
        if (header->nlmsg_type == kLandlockAccessRecord && text.find("path=\"" + secret + "\"") != std::string::npos &&
            text.find("fs.read_file") != std::string::npos)
            denialSerial = serialOf(text);
        if (header->nlmsg_type == AUDIT_SYSCALL) syscallBySerial[serialOf(text)] = text;
        if (!denialSerial.empty() && syscallBySerial.count(denialSerial)) break;
    }
    close(fd);

    ASSERT_FALSE(denialSerial.empty()) << "no Landlock record names " << secret;
    ASSERT_TRUE(syscallBySerial.count(denialSerial)) << "no syscall record for the denial";
    // The spaces around pid= keep ppid= and longer pids from matching.
    EXPECT_NE(syscallBySerial[denialSerial].find(" pid=" + std::to_string(run.pid) + " "), std::string::npos)
        << syscallBySerial[denialSerial];
}

}  // namespace
}  // namespace qv::sandbox
