#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/observe/ObservedAccess.h"

namespace qv {

// Reads a launcher's denied log back: one session per header, with its entry lines, in file order.
// Lenient: lines it does not recognise are skipped without a message.
namespace ObservationLog {

struct Entry {
    // The session's start day at the entry's time of day (the next day when that time lies before the
    // session's start: the session ran past midnight).
    Date date{};
    std::string operation;
    // Absolute and "~" paths made absolute and standardised; other targets as written.
    std::string target;
    std::string process;

    bool operator==(const Entry&) const = default;
};

struct Session {
    Date started{};
    std::string name;
    std::string mode;
    std::vector<Entry> entries;
    // The footer's number of denied accesses; the number of entries without a footer or when it says 0.
    int64_t total = 0;

    bool operator==(const Session&) const = default;
};

struct Header {
    Date started{};
    std::string name;
    std::string mode;
};

std::vector<Session> parse(std::string_view text, const std::string& home);
// "=== yyyy-MM-dd HH:mm:ss <name> (<mode>)"; none for any other line or a date that does not exist.
std::optional<Header> parseHeader(std::string_view line);
// "--- <n> denied accesses..."; none for any other line or a number too large.
std::optional<int64_t> parseFooter(std::string_view line);
// The date of an entry's "HH:mm:ss" in a session; none when the text is not three numbers or the calendar
// has no such date.
std::optional<Date> entryDate(std::string_view time, const Session& session);

// The entries of all sessions folded into one record per operation and target, families of volatile file
// names collapsed, highest count first, then the latest `last` first.
std::vector<ObservedAccess> accesses(const std::vector<Session>& sessions);

}  // namespace ObservationLog
}  // namespace qv
