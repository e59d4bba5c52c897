#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

using Date = std::chrono::system_clock::time_point;

// A date and time of day as a wall clock shows it, in the Gregorian calendar.
struct WallTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    // "yyyy-MM-dd HH:mm:ss" with ASCII digits; none for any other shape or an impossible date or time.
    static std::optional<WallTime> parseDateTime(std::string_view text);
    // As parseDateTime, followed by "." and one or more digits of a fraction of a second.
    static std::optional<WallTime> parseDateTimeWithFraction(std::string_view text);

    // "yyyy-MM-dd HH:mm:ss" and "HH:mm:ss": fixed digits whatever the user's locale and calendar.
    std::string dateTimeText() const;
    std::string timeText() const;
    // The same time of day on the following calendar day.
    WallTime nextDay() const;
};

// The Gregorian calendar in the current time zone. One object serves one thread.
class LocalCalendar {
public:
    LocalCalendar();
    ~LocalCalendar();
    LocalCalendar(const LocalCalendar&) = delete;
    LocalCalendar& operator=(const LocalCalendar&) = delete;

    // The moment a wall time names: a time skipped by a daylight-saving change moves to the next time that
    // exists, a time that occurs twice takes the first occurrence. None when the calendar cannot tell.
    std::optional<Date> date(const WallTime& wall);
    WallTime wallTime(Date date);
    // The first moment after `date` at which the zone's offset from UTC changes; none when it never does
    // (or the zone cannot tell, in which case callers must not rely on the offset staying the same).
    std::optional<Date> nextOffsetChange(Date date);
    bool knowsOffsetChanges() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv
