#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Dates in "launcher.json": ISO 8601 internet date-time text in UTC with whole seconds.
namespace qv::IsoDate {

using Date = std::chrono::system_clock::time_point;

// "2025-03-01T09:30:00Z"; fractions of a second are dropped.
std::string format(Date date);

// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or a "+hh:mm" / "-hh:mm" offset. Text with fractions of a
// second, any other layout or an impossible date or time gives nothing.
std::optional<Date> parse(std::string_view text);

}  // namespace qv::IsoDate
