/*
 * Reads and writes the small text files in session folders that record a session's pid and
 * launcher, and lists the live sessions. `write` is best effort. `readText` refuses links,
 * non-regular files, oversized content and invalid UTF-8. `parsePid` accepts only a positive
 * decimal that fits in int32. `live` combines these with a liveness check and a confinement check.
 */
#include "core/runner/SessionRegistry.h"

#include "core/files/FileKit.h"
#include "core/runner/ProcessOwnership.h"
#include "core/text/TextTrim.h"
#include "platform/files/FileIO.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <limits>

namespace qv::SessionRegistry {
namespace {

// Registry files are tiny; anything larger is not one of ours.
constexpr std::size_t maxFileSize = 4096;

}  // namespace

std::string folder(const std::string& home) { return FileKit::join({home, ".qv", "sessions"}); }

void write(const std::string& text, const std::string& path) {
    try {
        // A newline is added, and `readText` trims it off again.
        FileIO::writeAtomically(path, text + "\n", FileIO::Access::ownerOnly);
    } catch (const std::exception&) {
        // The session is then just not listed.
    }
}

std::optional<std::string> readText(const std::string& path) {
    // No link is followed and nothing but a regular file is read, so a planted fifo cannot block the reader.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string bytes;
    // fstat on the opened descriptor checks the very file that is then read.
    bool readable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[1024];
    while (readable) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0) readable = false;
        if (count <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        // Reading stops as soon as the total goes over 4096 bytes; exactly 4096 is accepted.
        if (bytes.size() > maxFileSize) readable = false;
    }
    close(fd);
    if (!readable || !FileKit::isValidUtf8(bytes)) return std::nullopt;
    std::string text = text::trimWhitespaceAndNewlines(bytes);
    // A file holding only whitespace counts as absent.
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<int32_t> parsePid(const std::string& text) {
    std::string_view digits(text);
    bool negative = false;
    // One sign is allowed: "+7" gives 7, while "-5" and "0" are rejected further down.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    int64_t value = 0;
    // The value is parsed as int64 so that an overlong number fails here. For example "2147483648"
    // parses but is then rejected as above the int32 maximum.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (negative) value = -value;
    if (value <= 0 || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<int32_t> readPid(const std::string& path) {
    const auto text = readText(path);
    return text ? parsePid(*text) : std::nullopt;
}

std::map<int32_t, Entry> live(const std::string& home) {
    std::map<int32_t, Entry> sessions;
    for (const auto& entry : FileKit::listDirectory(folder(home))) {
        if (entry.isSymlink || !entry.isDirectory) continue;
        const std::string sessionFolder = FileKit::join({folder(home), entry.name});
        const auto pid = readPid(sessionFolder + "/pid");
        if (!pid) continue;
        // The process must both exist and be sandboxed; a reused pid of an unconfined process is
        // not listed.
        if (kill(*pid, 0) != 0) continue;
        if (!isSandboxed(*pid)) continue;
        // Missing or unreadable launcher files give no name or id; the session is still listed.
        sessions[*pid] = Entry{readText(sessionFolder + "/launcher"), readText(sessionFolder + "/launcher-id")};
    }
    return sessions;
}

std::map<int32_t, std::optional<std::string>> launchers(const std::string& home) {
    std::map<int32_t, std::optional<std::string>> names;
    for (const auto& [pid, entry] : live(home)) names[pid] = entry.launcher;
    return names;
}

}  // namespace qv::SessionRegistry
