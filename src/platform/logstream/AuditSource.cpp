/*
 * Opens a live, non-blocking feed of kernel audit records and turns what arrives into AuditRecord
 * values. openAuditSource tries the netlink multicast group, then the journal, then /dev/kmsg, and
 * returns the first that opens. Each read() drains everything waiting and hands each message's
 * text to AuditRecord::parse or parseTyped. The caller polls descriptor() and calls read() once it
 * turns readable. kernelAuditEnabled opens its own blocking netlink socket for a single status
 * query.
 */
#include "platform/logstream/AuditSource.h"

#include "platform/files/Descriptor.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace qv {
namespace {

// The audit multicast group: every record the kernel emits, for readers with CAP_AUDIT_READ.
class NetlinkSource : public AuditSource {
public:
    explicit NetlinkSource(int fd) : socket_(fd) {}

    // The source owns the descriptor before bind, so a failed bind closes the socket when the
    // local pointer is dropped on return.
    static std::unique_ptr<AuditSource> open() {
        int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_AUDIT);
        if (fd < 0) return nullptr;
        auto source = std::make_unique<NetlinkSource>(fd);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        // Multicast group N is bit N-1 of the membership mask.
        address.nl_groups = 1u << (AUDIT_NLGRP_READLOG - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return nullptr;
        return source;
    }

    std::string name() const override { return "the audit netlink group"; }
    int descriptor() const override { return socket_.get(); }

    std::vector<AuditRecord> read() override {
        std::vector<AuditRecord> records;
        alignas(nlmsghdr) char buffer[16384];
        for (;;) {
            // MSG_DONTWAIT keeps the drain from blocking. The loop ends at the first error other
            // than EINTR or ENOBUFS, normally EAGAIN once the queue is empty.
            ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0) {
                // ENOBUFS: the kernel dropped records for this reader; what follows is still good.
                if (errno == EINTR || errno == ENOBUFS) continue;
                break;
            }
            // One record per datagram. Its length field is not trusted beyond what arrived.
            auto length = static_cast<size_t>(n);
            if (length < NLMSG_HDRLEN) continue;
            const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
            // Clamps the text to what actually arrived: a header claiming 4000 bytes in a 200-byte
            // datagram yields 200, and a claimed length below the header size yields an empty text
            // rather than an underflow.
            size_t end = std::min<size_t>(length, std::max<size_t>(header->nlmsg_len, NLMSG_HDRLEN));
            std::string_view text(buffer + NLMSG_HDRLEN, end - NLMSG_HDRLEN);
            if (auto record = AuditRecord::parse(header->nlmsg_type, text)) records.push_back(std::move(*record));
        }
        return records;
    }

private:
    Descriptor socket_;
};

// Audit records that journald stored, read from the current end of the journal.
class JournalSource : public AuditSource {
public:
    explicit JournalSource(sd_journal* journal) : journal_(journal) {}
    ~JournalSource() override { sd_journal_close(journal_); }

    // The source owns the journal from here, so each failed step below closes it on return.
    static std::unique_ptr<AuditSource> open() {
        sd_journal* journal = nullptr;
        if (sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_SYSTEM) < 0) return nullptr;
        auto source = std::make_unique<JournalSource>(journal);
        uint64_t bytes = 0;
        // Without journal files (no journald, or none this user may read) nothing would ever arrive.
        if (sd_journal_get_usage(journal, &bytes) < 0 || bytes == 0) return nullptr;
        if (sd_journal_add_match(journal, "_TRANSPORT=audit", 0) < 0) return nullptr;
        if (sd_journal_seek_tail(journal) < 0) return nullptr;
        // After the seek to the tail, this steps onto the last existing entry, so the first
        // sd_journal_next in read() moves past it to entries written later.
        sd_journal_previous(journal);
        source->fd_ = sd_journal_get_fd(journal);
        if (source->fd_ < 0) return nullptr;
        return source;
    }

    std::string name() const override { return "the journal"; }
    int descriptor() const override { return fd_; }

    std::vector<AuditRecord> read() override {
        std::vector<AuditRecord> records;
        // Runs after each wakeup of the descriptor so that the journal's changes are taken in and
        // the wakeup is consumed.
        sd_journal_process(journal_);
        while (sd_journal_next(journal_) > 0) {
            auto type = number("_AUDIT_TYPE");
            auto serial = number("_AUDIT_ID");
            auto micros = number("_SOURCE_REALTIME_TIMESTAMP");
            auto message = value("MESSAGE");
            if (!type || !serial || !micros || !message) continue;
            // journald stores "<type name> <body>"; the body is the record after its time stamp.
            size_t blank = message->find(' ');
            std::string_view body = blank == std::string::npos ? "" : std::string_view(*message).substr(blank + 1);
            // Rebuilds the netlink form that parse expects from the stored time in microseconds:
            // 5123456 microseconds and serial 42 give "audit(5.123:42): <body>".
            std::string text =
                fmt::format("audit({}.{:03}:{}): {}", *micros / 1000000, (*micros / 1000) % 1000, *serial, body);
            if (auto record = AuditRecord::parse(static_cast<int>(*type), text)) records.push_back(std::move(*record));
        }
        return records;
    }

private:
    // Journal data comes back as "FIELD=value". Everything after the first '=' is the value; a
    // missing field, or a datum without '=', gives none.
    std::optional<std::string> value(const char* field) const {
        const void* data = nullptr;
        size_t length = 0;
        if (sd_journal_get_data(journal_, field, &data, &length) < 0) return std::nullopt;
        std::string_view text(static_cast<const char*>(data), length);
        size_t equals = text.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        return std::string(text.substr(equals + 1));
    }

    // Accepts only unsigned decimal digits, so an empty value, a sign or any other character gives
    // none.
    std::optional<uint64_t> number(const char* field) const {
        auto text = value(field);
        if (!text || text->empty()) return std::nullopt;
        uint64_t result = 0;
        for (char c : *text) {
            if (c < '0' || c > '9') return std::nullopt;
            result = result * 10 + static_cast<uint64_t>(c - '0');
        }
        return result;
    }

    sd_journal* journal_;
    int fd_ = -1;
};

// The kernel ring buffer, where audit records appear as "audit: type=... audit(...): ..." while no audit
// daemon takes them (rate limited by the kernel).
class KernelLogSource : public AuditSource {
public:
    explicit KernelLogSource(int fd) : file_(fd) {}

    static std::unique_ptr<AuditSource> open() {
        int fd = ::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        auto source = std::make_unique<KernelLogSource>(fd);
        // Moving to the end of /dev/kmsg skips the messages already in the ring buffer. The source
        // closes the descriptor if this fails.
        if (::lseek(fd, 0, SEEK_END) < 0) return nullptr;
        return source;
    }

    std::string name() const override { return "the kernel log"; }
    int descriptor() const override { return file_.get(); }

    std::vector<AuditRecord> read() override {
        std::vector<AuditRecord> records;
        char buffer[8192];
        for (;;) {
            // Each read returns one message: "<prefix>;<text>\n" and optional continuation lines.
            ssize_t n = ::read(file_.get(), buffer, sizeof buffer);
            // A non-blocking read ends the drain with EAGAIN once no message is left. Any other
            // error except EINTR and EPIPE ends it too.
            if (n < 0) {
                // EPIPE: older messages were overwritten before they were read; carry on with the next.
                if (errno == EINTR || errno == EPIPE) continue;
                break;
            }
            if (n == 0) break;
            std::string_view message(buffer, static_cast<size_t>(n));
            size_t semicolon = message.find(';');
            if (semicolon == std::string_view::npos) continue;
            std::string_view text = message.substr(semicolon + 1);
            // Continuation lines after the first line feed are dropped; a message without one
            // keeps its whole text.
            text = text.substr(0, text.find('\n'));
            if (!text.starts_with("audit: ")) continue;
            if (auto record = AuditRecord::parseTyped(text)) records.push_back(std::move(*record));
        }
        return records;
    }

private:
    Descriptor file_;
};

}  // namespace

// Each opener returns null on any failure, which passes on to the next; none comes back only when
// the kernel log cannot be opened either.
std::unique_ptr<AuditSource> openAuditSource() {
    if (auto source = NetlinkSource::open()) return source;
    if (auto source = JournalSource::open()) return source;
    return KernelLogSource::open();
}

std::optional<bool> kernelAuditEnabled() {
    // A blocking socket of its own, with a one-second receive timeout so that a kernel that never
    // answers cannot stall the caller.
    Descriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_AUDIT));
    if (socket.get() < 0) return std::nullopt;
    timeval timeout{.tv_sec = 1, .tv_usec = 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    nlmsghdr request{};
    // The request is a bare header: AUDIT_GET carries no payload, and NLM_F_ACK asks for an
    // acknowledgement besides the status.
    request.nlmsg_len = NLMSG_LENGTH(0);
    request.nlmsg_type = AUDIT_GET;
    request.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    request.nlmsg_seq = 1;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), &request, request.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
        0) {
        return std::nullopt;
    }
    // The kernel answers with an acknowledgement and the status, or with an error alone.
    for (int attempt = 0; attempt < 4; ++attempt) {
        alignas(nlmsghdr) char buffer[8192];
        ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        int length = static_cast<int>(n);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_ERROR) {
                auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(header));
                if (error->error != 0) return std::nullopt;
            } else if (header->nlmsg_type == AUDIT_GET &&
                       header->nlmsg_len >= NLMSG_LENGTH(offsetof(audit_status, enabled) + sizeof(uint32_t))) {
                // The length check guarantees that the enabled field arrived. The zeroed struct
                // and the clamped copy keep a status shorter than this build's struct from reading
                // past the message.
                audit_status status{};
                std::memcpy(&status, NLMSG_DATA(header),
                            std::min<size_t>(sizeof status, header->nlmsg_len - NLMSG_HDRLEN));
                return status.enabled != 0;
            }
        }
    }
    return std::nullopt;
}

}  // namespace qv
