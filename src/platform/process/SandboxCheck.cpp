/*
 * Decides whether another process runs confined by reading its /proc status text. Both NoNewPrivs
 * must be 1 and Seccomp must be 2. available checks that /proc is readable and asks the kernel for
 * its Landlock ABI version.
 */
#include "platform/process/SandboxCheck.h"

#include "platform/files/FileIO.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace qv::SandboxCheck {
namespace {

// The value of "Key:" in a status text, trimmed of blanks; empty when the key is missing.
std::string_view field(std::string_view text, std::string_view key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // The colon must follow the key directly, so "Seccomp" does not match a line such as
        // "Seccomp_filters:". The size test keeps the index of the colon inside the line.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
            std::string_view value = line.substr(key.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            return value;
        }
        pos = end + 1;
    }
    return {};
}

}  // namespace

bool statusShowsSandbox(std::string_view statusText) {
    // A missing field gives an empty view, which never equals "1" or "2". A status text without
    // these fields therefore reads as not sandboxed.
    return field(statusText, "NoNewPrivs") == "1" && field(statusText, "Seccomp") == "2";
}

bool isSandboxed(pid_t pid) {
    if (pid <= 0) return false;
    const auto text = FileIO::read("/proc/" + std::to_string(pid) + "/status");
    return text && statusShowsSandbox(*text);
}

bool available() {
    if (access("/proc/self/status", R_OK) != 0) return false;
    // LANDLOCK_CREATE_RULESET_VERSION: asks for the ABI version without creating anything.
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u) >= 1;
}

}  // namespace qv::SandboxCheck
