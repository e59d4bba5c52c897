/*
 * Builds the text lines of a denied log and appends them to a file. Each formatting call makes its
 * own LocalCalendar, so times follow the default time zone at the moment of the call.
 */
#include "core/observe/DeniedLog.h"

#include "core/files/FileKit.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <numeric>

namespace qv::DeniedLog {

std::string headerLine(Date date, const std::string& name, const std::string& mode) {
    LocalCalendar calendar;
    return "=== " + calendar.wallTime(date).dateTimeText() + " " + name + " (" + mode + ")\n";
}

std::string entryLine(const Violation& violation, const std::string& home) {
    LocalCalendar calendar;
    return calendar.wallTime(violation.date).timeText() + "  " + violation.operation + "  " +
           shownTarget(violation.target, home) + "  [" + violation.process + "]\n";
}

std::string footerText(const std::vector<ObservedAccess>& records) {
    // Empty input gives no footer at all rather than a zero count.
    if (records.empty()) return "";
    int64_t total = std::accumulate(records.begin(), records.end(), int64_t{0},
                                    [](int64_t sum, const ObservedAccess& record) { return sum + record.count; });
    return fmt::format("--- {} denied accesses, {} distinct targets\n\n", total, records.size());
}

std::string shownTarget(const std::string& target, const std::string& home) {
    if (home.empty()) return target;
    if (target == home) return "~";
    // The slash check keeps home /h/u from shortening /h/ux, while /h/u/docs becomes ~/docs.
    if (target.size() > home.size() && target.starts_with(home) && target[home.size()] == '/') {
        return "~" + target.substr(home.size());
    }
    return target;
}

void append(const std::string& path, const std::string& text) {
    // Append mode puts every write at the end as the file then stands, so two sessions that record into
    // the same log at once never overwrite each other's lines.
    int fd = FileKit::openForAppend(path, O_WRONLY);
    if (fd < 0) return;
    size_t written = 0;
    // Short writes continue from where they stopped, and interrupted calls retry. Any other
    // failure, or a write of zero bytes, ends the loop with the rest of the text unwritten.
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace qv::DeniedLog
