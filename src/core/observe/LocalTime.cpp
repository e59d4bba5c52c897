/*
 * Converts between instants and local wall-clock fields, and reads and writes fixed-format date
 * texts. The WallTime parsers check layout and ranges by hand, rejecting impossible days, and the
 * text methods print zero-padded fields. LocalCalendar wraps one ICU Gregorian calendar in the
 * default time zone: date maps wall fields to an instant, wallTime maps back, and nextOffsetChange
 * asks the zone for its next transition. If the calendar cannot be built, date and
 * nextOffsetChange return none and wallTime fills only the microsecond.
 */
#include "core/observe/LocalTime.h"

#include <fmt/format.h>
#include <unicode/basictz.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <cmath>

namespace qv {
namespace {

// Reads `count` ASCII digits at text[at].
std::optional<int> digits(std::string_view text, size_t at, size_t count) {
    // Fails on a short text or on any non-digit, so signs and blanks are rejected.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; parsePrefix checks that range before calling.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// "yyyy-MM-dd HH:mm:ss" at the start of text.
std::optional<WallTime> parsePrefix(std::string_view text) {
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    auto year = digits(text, 0, 4);
    auto month = digits(text, 5, 2);
    auto day = digits(text, 8, 2);
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Day is checked against its month's length, so February 29 passes only in a leap year and day
    // 31 only in long months.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
        *second > 59) {
        return std::nullopt;
    }
    return WallTime{*year, *month, *day, *hour, *minute, *second, 0};
}

}  // namespace

// Exactly 19 characters, so any text after the seconds is refused.
std::optional<WallTime> WallTime::parseDateTime(std::string_view text) {
    if (text.size() != 19) return std::nullopt;
    return parsePrefix(text);
}

std::optional<WallTime> WallTime::parseDateTimeWithFraction(std::string_view text) {
    auto wall = parsePrefix(text);
    if (!wall || text.size() < 21 || text[19] != '.') return std::nullopt;
    int micros = 0;
    // The first fraction digit is worth 100000 microseconds: ".5" gives 500000 and ".123" gives
    // 123000. From the seventh digit on, the scale is zero and the digits are dropped.
    int scale = 100000;
    for (size_t i = 20; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        micros += (text[i] - '0') * scale;
        scale /= 10;
    }
    wall->microsecond = micros;
    return wall;
}

std::string WallTime::dateTimeText() const {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, hour, minute, second);
}

std::string WallTime::timeText() const { return fmt::format("{:02}:{:02}:{:02}", hour, minute, second); }

WallTime WallTime::nextDay() const {
    WallTime next = *this;
    // Rolls day, then month, then year: the last day of December moves to January 1 of the next
    // year.
    if (++next.day > daysInMonth(next.year, next.month)) {
        next.day = 1;
        if (++next.month > 12) {
            next.month = 1;
            ++next.year;
        }
    }
    return next;
}

struct LocalCalendar::Impl {
    std::unique_ptr<icu::GregorianCalendar> calendar;
};

LocalCalendar::LocalCalendar() : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar =
        std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        impl_->calendar.reset();
        return;
    }
    // A wall time skipped by a clock change maps to the first valid time after the gap; a repeated
    // one maps to its first occurrence.
    impl_->calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    impl_->calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
}

LocalCalendar::~LocalCalendar() = default;

std::optional<Date> LocalCalendar::date(const WallTime& wall) {
    if (!impl_->calendar) return std::nullopt;
    auto& calendar = *impl_->calendar;
    // Clearing drops fields left by the previous use of this shared calendar, such as
    // milliseconds, before the new ones are set; ICU months count from zero.
    calendar.clear();
    calendar.set(wall.year, wall.month - 1, wall.day, wall.hour, wall.minute, wall.second);
    UErrorCode status = U_ZERO_ERROR;
    UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    auto whole = std::chrono::milliseconds(static_cast<int64_t>(std::llround(millis)));
    return Date(std::chrono::duration_cast<Date::duration>(whole + std::chrono::microseconds(wall.microsecond)));
}

WallTime LocalCalendar::wallTime(Date date) {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(date.time_since_epoch()).count();
    // Floor division, so instants before the epoch round down: -1500 microseconds gives -2
    // milliseconds with 500 microseconds left over.
    int64_t millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    WallTime wall;
    wall.microsecond = static_cast<int>(micros - millis * 1000);
    if (!impl_->calendar) return wall;
    auto& calendar = *impl_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(static_cast<UDate>(millis), status);
    // The extended year continues below 1 as 0 and negatives instead of switching era.
    wall.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    wall.month = calendar.get(UCAL_MONTH, status) + 1;
    wall.day = calendar.get(UCAL_DATE, status);
    wall.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    wall.minute = calendar.get(UCAL_MINUTE, status);
    wall.second = calendar.get(UCAL_SECOND, status);
    wall.microsecond += calendar.get(UCAL_MILLISECOND, status) * 1000;
    return wall;
}

bool LocalCalendar::knowsOffsetChanges() const {
    // Only a BasicTimeZone can list its transitions.
    return impl_->calendar && dynamic_cast<const icu::BasicTimeZone*>(&impl_->calendar->getTimeZone()) != nullptr;
}

std::optional<Date> LocalCalendar::nextOffsetChange(Date date) {
    if (!knowsOffsetChanges()) return std::nullopt;
    const auto& zone = dynamic_cast<const icu::BasicTimeZone&>(impl_->calendar->getTimeZone());
    icu::TimeZoneTransition transition;
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    // false asks for a transition strictly after the given instant, not one at it.
    if (!zone.getNextTransition(static_cast<UDate>(millis), false, transition)) return std::nullopt;
    auto at = std::chrono::milliseconds(static_cast<int64_t>(std::llround(transition.getTime())));
    return Date(std::chrono::duration_cast<Date::duration>(at));
}

}  // namespace qv
