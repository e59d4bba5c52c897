#pragma once

#include <cstdint>

namespace qv {

// A record's level and a back-end's threshold: nested bit masks, so a back-end with threshold C keeps a
// record of level L when L <= C. The defined values are 1, 3, 7, 15, 31, 63, 127, 255 and 0.
using LogLevel = std::uint8_t;

namespace LogLevels {
inline constexpr LogLevel error = 1;    // an error the crash reporter has already reported
inline constexpr LogLevel warning = 3;  // a failure
inline constexpr LogLevel info = 31;    // information; the file logger's default threshold
inline constexpr LogLevel debug = 127;  // details
inline constexpr LogLevel all = 255;    // as a threshold: keep everything
}  // namespace LogLevels

}  // namespace qv
