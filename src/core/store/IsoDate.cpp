/*
 * Converts system-clock times to and from internet date-time text in UTC. `format` floors the time
 * to whole seconds and splits it into a calendar date and a time of day. `parse` checks the fixed
 * separators and reads each field with `digits`. It then rejects impossible values and subtracts
 * the zone offset.
 */
#include "core/store/IsoDate.h"

#include <fmt/format.h>

namespace qv::IsoDate {
namespace chr = std::chrono;

std::string format(Date date) {
    // Flooring rounds toward the past, so a time one second before the epoch becomes
    // 1969-12-31T23:59:59Z rather than a day late.
    const auto seconds = chr::floor<chr::seconds>(date);
    const auto days = chr::floor<chr::days>(seconds);
    const chr::year_month_day ymd{days};
    const chr::hh_mm_ss time{seconds - days};
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

namespace {

// The number in text[at, at + width) when it is all digits.
std::optional<int> digits(std::string_view text, size_t at, size_t width) {
    // The width is checked against the text first so the loop never reads past its end.
    if (at + width > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<Date> parse(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss is 19 characters, then the zone.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // A leap second written as ":60" is rejected here.
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const chr::year_month_day ymd{chr::year{*year}, chr::month{static_cast<unsigned>(*month)},
                                  chr::day{static_cast<unsigned>(*day)}};
    // `ok()` turns down dates such as February 30 or month 13 that the digit checks let through.
    if (!ymd.ok()) return std::nullopt;

    chr::seconds offset{0};
    const std::string_view zone = text.substr(19);
    // Fractions such as ".5Z" fail here, since every zone but "Z" must be exactly six characters.
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        const auto zoneHours = digits(zone, 1, 2), zoneMinutes = digits(zone, 4, 2);
        if (!zoneHours || !zoneMinutes || *zoneHours > 23 || *zoneMinutes > 59) return std::nullopt;
        offset = chr::hours{*zoneHours} + chr::minutes{*zoneMinutes};
        if (zone[0] == '-') offset = -offset;
    }
    const auto local = chr::sys_days{ymd} + chr::hours{*hour} + chr::minutes{*minute} + chr::seconds{*second};
    // Subtracting the offset gives UTC, so "10:00:00+02:00" becomes 08:00:00Z.
    return Date{local - offset};
}

}  // namespace qv::IsoDate
