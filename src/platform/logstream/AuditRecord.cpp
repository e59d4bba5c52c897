/*
 * Parses kernel audit records and pairs Landlock access denials with the process behind them.
 * AuditRecord::parse reads the "audit(seconds.ms:serial):" stamp and the key=value body.
 * DenialPairing::add queues access records by serial, tracks which process created each Landlock
 * domain, and completes queued denials when the syscall or end-of-event record of that serial
 * arrives, or through expire once patience has passed. denialLine renders a finished Denial as one
 * log line.
 */
#include "platform/logstream/AuditRecord.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <unordered_set>

namespace qv {
namespace {

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Fields the kernel writes as untrusted strings: quoted when harmless, otherwise in hex.
bool isUntrustedField(std::string_view key) {
    static const std::unordered_set<std::string_view> keys{"path", "name", "comm", "exe", "ocomm", "cwd", "proctitle"};
    return keys.contains(key);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> decodeHex(std::string_view text) {
    // An empty or odd-length text is no hex, so the raw value is kept; e.g. "abc" stays as
    // written.
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    std::string decoded;
    decoded.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigit(text[i]);
        int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
    }
    return decoded;
}

std::vector<std::pair<std::string, std::string>> parseFields(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t i = 0;
    while (i < body.size()) {
        if (body[i] == ' ') {
            ++i;
            continue;
        }
        size_t equals = body.find('=', i);
        size_t blank = body.find(' ', i);
        // When no blank follows, blank is npos and larger than any "=" found, so a last word that
        // has a value is still parsed.
        if (equals == std::string_view::npos || equals > blank) {
            // A word without a value; skip it.
            i = blank == std::string_view::npos ? body.size() : blank;
            continue;
        }
        std::string key(body.substr(i, equals - i));
        size_t start = equals + 1;
        std::string value;
        // A quoted value runs to the next quote with no unescaping, or to the end of the body
        // without a closing quote; quoted values are never hex-decoded.
        if (start < body.size() && body[start] == '"') {
            size_t quote = body.find('"', start + 1);
            size_t end = quote == std::string_view::npos ? body.size() : quote;
            value = body.substr(start + 1, end - start - 1);
            i = quote == std::string_view::npos ? body.size() : quote + 1;
        } else {
            size_t end = body.find(' ', start);
            if (end == std::string_view::npos) end = body.size();
            std::string_view raw = body.substr(start, end - start);
            std::optional<std::string> decoded;
            // Only untrusted fields are decoded, and only when the whole value is hex; e.g.
            // path=abc is odd in length and stays "abc".
            if (isUntrustedField(key)) decoded = decodeHex(raw);
            value = decoded ? std::move(*decoded) : std::string(raw);
            i = end;
        }
        fields.emplace_back(std::move(key), std::move(value));
    }
    return fields;
}

// Keeps a decoded name on one line: control characters become "\xNN".
std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1f and 0x7f become e.g. "\x0a" for a line break; bytes from 0x80 up pass
        // unchanged.
        if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string hostAndPort(const std::string* address, const std::string* port, std::string_view unspecified) {
    std::string host = address ? *address : std::string(unspecified);
    // An IPv6 address is bracketed so the port stays separable: "::1" with port "80" gives
    // "[::1]:80"; a missing address prints as `unspecified`.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return port ? host + ":" + *port : host;
}

std::string targetOf(const AuditRecord& record, std::string_view blocker) {
    if (blocker == "net.connect_tcp") return hostAndPort(record.field("daddr"), record.field("dest"), "0.0.0.0");
    if (blocker == "net.bind_tcp") return hostAndPort(record.field("saddr"), record.field("src"), "0.0.0.0");
    // Shows the signalled process as name(pid), with "?" for a missing part, e.g. "sh(12)" or
    // "?(12)".
    if (blocker == "scope.signal") {
        const std::string* name = record.field("ocomm");
        const std::string* pid = record.field("opid");
        return fmt::format("{}({})", name ? *name : "?", pid ? *pid : "?");
    }
    if (const std::string* path = record.field("path")) {
        // An abstract socket name starts with a NUL byte; it is shown with "@" as usual.
        if (!path->empty() && path->front() == '\0') return "@" + path->substr(1);
        return *path;
    }
    if (const std::string* name = record.field("name")) return *name;
    return "";
}

}  // namespace

const std::string* AuditRecord::field(std::string_view key) const {
    // Linear search that returns the first match; for a repeated key the first value wins, and the
    // pointer stays valid only while fields is unchanged.
    for (const auto& [name, value] : fields) {
        if (name == key) return &value;
    }
    return nullptr;
}

std::optional<AuditRecord> AuditRecord::parse(int type, std::string_view text) {
    constexpr std::string_view prefix = "audit(";
    if (!text.starts_with(prefix)) return std::nullopt;
    size_t close = text.find("):");
    if (close == std::string_view::npos) return std::nullopt;
    // For "audit(12.345:6): a=b" this gives seconds 12, milliseconds 345, serial 6 and the body "
    // a=b".
    std::string_view stamp = text.substr(prefix.size(), close - prefix.size());
    size_t dot = stamp.find('.');
    size_t colon = stamp.find(':');
    if (dot == std::string_view::npos || colon == std::string_view::npos || colon < dot) return std::nullopt;
    auto seconds = parseNumber<int64_t>(stamp.substr(0, dot));
    auto milliseconds = parseNumber<int>(stamp.substr(dot + 1, colon - dot - 1));
    auto serial = parseNumber<uint64_t>(stamp.substr(colon + 1));
    // Milliseconds must lie in 0 to 999; "12.1000:6" is rejected.
    if (!seconds || !milliseconds || !serial || *milliseconds < 0 || *milliseconds > 999) return std::nullopt;

    std::string_view body = text.substr(close + 2);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\0')) body.remove_suffix(1);
    return AuditRecord{
        .type = type,
        .seconds = *seconds,
        .milliseconds = *milliseconds,
        .serial = *serial,
        .fields = parseFields(body),
    };
}

std::optional<AuditRecord> AuditRecord::parseTyped(std::string_view line) {
    // Uses the first "type=" in the line: "type=1400 audit(12.345:6): a=b" gives type 1400 and
    // hands "audit(…" to parse; a type with nothing after it gives nothing.
    size_t at = line.find("type=");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + 5);
    size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    auto type = parseNumber<int>(rest.substr(0, blank));
    if (!type) return std::nullopt;
    return parse(*type, rest.substr(blank + 1));
}

// An unknown blocker is passed through unchanged; blockers starting with "fs.make_", and
// "fs.refer", count as creation.
std::string operationForBlocker(std::string_view blocker) {
    if (blocker == "fs.read_file" || blocker == "fs.read_dir") return "file-read-data";
    if (blocker == "fs.execute") return "process-exec";
    if (blocker == "fs.write_file" || blocker == "fs.truncate") return "file-write-data";
    if (blocker.starts_with("fs.make_") || blocker == "fs.refer") return "file-write-create";
    if (blocker.starts_with("fs.remove_")) return "file-write-unlink";
    if (blocker == "fs.ioctl_dev") return "file-ioctl";
    if (blocker == "net.connect_tcp" || blocker == "scope.abstract_unix_socket") return "network-outbound";
    if (blocker == "net.bind_tcp") return "network-bind";
    if (blocker == "scope.signal") return "signal";
    return std::string(blocker);
}

std::string denialLine(const Denial& denial) {
    std::time_t seconds = static_cast<std::time_t>(denial.seconds);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // Date and time are in the local time zone at whole-second resolution; the fraction prints six
    // digits from milliseconds, so 45 ms gives ".045000".
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06} E  kernel[0:0] Sandbox: {}({}) deny(1) {} {}",
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       denial.milliseconds * 1000, escapeControls(denial.process), denial.pid, denial.operation,
                       escapeControls(denial.target));
}

std::vector<Denial> DenialPairing::add(const AuditRecord& record, Clock::time_point now) {
    switch (record.type) {
        case auditType::landlockAccess: {
            const std::string* blockers = record.field("blockers");
            if (!blockers) return {};
            // Several blockers can refuse one request; the first names the operation.
            std::string_view first = std::string_view(*blockers).substr(0, blockers->find(','));
            // pid and process stay open here; complete or withCreator fills them once the owning
            // process is known.
            Denial denial{
                .seconds = record.seconds,
                .milliseconds = record.milliseconds,
                .pid = 0,
                .process = "",
                .operation = operationForBlocker(first),
                .target = targetOf(record, first),
            };
            const std::string* domain = record.field("domain");
            // Several access records with the same serial queue together, each with its own domain
            // and arrival time.
            waiting_[record.serial].push_back(Waiting{std::move(denial), domain ? *domain : "", now});
            return {};
        }
        case auditType::landlockDomain: {
            const std::string* domain = record.field("domain");
            const std::string* status = record.field("status");
            if (!domain || !status) return {};
            // A deallocated domain forgets its creator; a domain record without a pid leaves the
            // map unchanged.
            if (*status == "deallocated") {
                creators_.erase(*domain);
            } else if (const std::string* pid = record.field("pid")) {
                const std::string* name = record.field("comm");
                creators_[*domain] = Creator{parseNumber<int32_t>(*pid).value_or(0), name ? *name : "?"};
            }
            return {};
        }
        case auditType::syscall: {
            const std::string* pid = record.field("pid");
            const std::string* name = record.field("comm");
            Creator process{pid ? parseNumber<int32_t>(*pid).value_or(0) : 0, name ? *name : "?"};
            // The syscall record of the same serial names the process that was denied, and every
            // queued denial of that serial takes its pid and comm.
            return complete(record.serial, &process);
        }
        case auditType::endOfEvent:
            // Without a syscall record, the end of the event falls back to each denial's domain
            // creator.
            return complete(record.serial, nullptr);
        default:
            return {};
    }
}

std::vector<Denial> DenialPairing::complete(uint64_t serial, const Creator* process) {
    auto found = waiting_.find(serial);
    // Records of a serial with nothing queued produce nothing; the serial's entry is erased once
    // all its denials are emitted.
    if (found == waiting_.end()) return {};
    std::vector<Denial> done;
    for (auto& waiting : found->second) {
        if (process) {
            waiting.denial.pid = process->pid;
            waiting.denial.process = process->process;
            done.push_back(std::move(waiting.denial));
        } else {
            done.push_back(withCreator(std::move(waiting)));
        }
    }
    waiting_.erase(found);
    return done;
}

Denial DenialPairing::withCreator(Waiting waiting) const {
    if (auto creator = creators_.find(waiting.domain); creator != creators_.end()) {
        waiting.denial.pid = creator->second.pid;
        waiting.denial.process = creator->second.process;
    } else {
        // An unknown domain leaves pid 0 and shows the process as "?".
        waiting.denial.process = "?";
    }
    return std::move(waiting.denial);
}

std::vector<Denial> DenialPairing::expire(Clock::time_point now) {
    std::vector<Denial> done;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        auto& list = it->second;
        // Age is taken from the first queued denial of a serial; once it reaches patience, the
        // whole list is flushed using the domain creators.
        if (!list.empty() && now - list.front().since >= patience) {
            for (auto& waiting : list) done.push_back(withCreator(std::move(waiting)));
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    return done;
}

std::optional<DenialPairing::Clock::time_point> DenialPairing::nextDeadline() const {
    std::optional<Clock::time_point> deadline;
    for (const auto& [serial, list] : waiting_) {
        if (list.empty()) continue;
        // The earliest time at which expire will flush something, or nothing when no denial waits.
        auto due = list.front().since + patience;
        if (!deadline || due < *deadline) deadline = due;
    }
    return deadline;
}

}  // namespace qv
