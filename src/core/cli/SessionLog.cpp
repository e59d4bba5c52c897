/*
 * Writes the plain-text session log and the text that goes into it. appendLog adds text to a log
 * file and makes it start on a new line. sessionBanner builds the header of a session from the
 * prepared command, the policy counts and the policy warnings, and exitTrailer gives the closing
 * line with the status and duration. formatDuration is shared by both, and processAge measures how
 * long the process has been running; the banner shows that as "prepared in".
 */
#include "core/cli/SessionLog.h"

#include "core/files/FileKit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qv::Headless {

namespace {

// Writes all of the text; false on the first error.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            // A write cut short by a signal is retried instead of counting as an error.
            if (errno == EINTR) continue;
            return false;
        }
        // A partial write drops only the bytes written, and the loop writes the rest.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string localDateTime(std::time_t now) {
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    // strftime returns 0 when the text does not fit, which gives an empty string. The fixed format
    // needs 19 characters, which fits in 32.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += separator;
        text += words[i];
    }
    return text;
}

}  // namespace

void appendLog(std::string_view text, const std::string& path) {
    // Read as well as written: the last byte tells whether the file ends in a line break.
    const int fd = FileKit::openForAppend(path, O_RDWR);
    if (fd < 0) return;
    std::string out;
    // The size gives the offset of the last byte for pread, which reads it without moving the file
    // offset.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
        char last = 0;
        // A program's output may have stopped in the middle of a line; the new text starts on a line of its own.
        if (::pread(fd, &last, 1, size - 1) != 1 || last != '\n') out += '\n';
    }
    out += text;
    writeAll(fd, out);
    ::close(fd);
}

std::string sessionBanner(const PreparedLaunch& prepared, const LauncherConfig& config, bool outputToTerminal) {
    // Uses the current time and the process age; the overload below takes both as parameters.
    return sessionBanner(prepared, config, outputToTerminal, std::time(nullptr), processAge());
}

std::string sessionBanner(const PreparedLaunch& prepared, const LauncherConfig& config, bool outputToTerminal,
                          std::time_t now, std::optional<double> age) {
    const Policy& policy = prepared.policy;
    std::vector<std::string> lines;
    lines.push_back("=== " + localDateTime(now) + " " + config.mode + " " + prepared.workDir);
    lines.push_back("bin:  " + prepared.command.bin);
    lines.push_back("args: " + joined(prepared.command.args, " "));
    lines.push_back("policy: " + std::to_string(policy.allowedPaths.size()) + " opened, " +
                    std::to_string(policy.hiddenPaths.size()) + " hidden, " +
                    std::to_string(policy.readOnlyDirs.size()) + " read-only");
    // The line is left out when the process age cannot be read.
    if (age) lines.push_back("prepared in " + formatDuration(*age));
    if (!prepared.command.env.empty()) {
        std::vector<std::string> entries;  // the map keeps its names in ascending byte order
        for (const auto& [name, value] : prepared.command.env) entries.push_back(name + "=" + value);
        lines.push_back("env:  " + joined(entries, " "));
    }
    if (outputToTerminal) lines.push_back("output goes to the terminal, not to this file");
    if (config.observeEnabled()) lines.push_back("observing denied accesses");
    if (prepared.nestedSandboxWarning) lines.push_back("warning: " + *prepared.nestedSandboxWarning);
    for (const auto& entry : policy.dangerousOverrides)
        lines.push_back("warning: ~/.qvignore exposes protected path " + entry);
    for (const auto& entry : policy.ineffectiveOverrides)
        lines.push_back("warning: rule has no effect, /Volumes and other users' folders stay closed: " + entry);
    for (const auto& entry : policy.unwritableOverrides)
        lines.push_back("warning: rule cannot open this for writing, QV keeps it write-protected: " + entry);
    return joined(lines, "\n") + "\n";
}

std::string exitTrailer(int32_t status, double duration) {
    return "--- exit " + std::to_string(status) + " after " + formatDuration(duration) + "\n";
}

std::string formatDuration(double seconds) {
    // Under a minute, one decimal is kept, so 59.96 prints as "60.0s". At 60 seconds or more, both
    // parts are cut down: 75.9 gives "1m 15s".
    if (seconds < 60) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1fs", seconds);
        return text;
    }
    const double minutes = std::trunc(seconds / 60);
    const double rest = std::trunc(std::fmod(seconds, 60));
    return std::to_string(static_cast<long long>(minutes)) + "m " + std::to_string(static_cast<long long>(rest)) + "s";
}

std::optional<double> processAge() {
    // The start time in clock ticks after boot is field 22 of /proc/self/stat; /proc/uptime gives "now" on
    // the same clock.
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The name between parentheses can itself hold spaces or ')', so the last ')' marks where the
    // fixed fields begin.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Fields after the name start at 3 (state); the start time is field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) return std::nullopt;
    }
    double uptime = 0;
    std::ifstream uptimeFile("/proc/uptime");
    if (!(uptimeFile >> uptime)) return std::nullopt;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return std::nullopt;
    try {
        // Ticks divided by ticks per second give the start time in seconds after boot. The age is
        // the uptime minus that, never below zero.
        const double started = std::stod(field) / static_cast<double>(ticks);
        return std::max(0.0, uptime - started);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace qv::Headless
