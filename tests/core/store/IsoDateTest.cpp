/*
 * Tests IsoDate's one accepted form. Formatting always writes UTC whole seconds ending in "Z".
 * Parsing accepts only date, "T", time and then "Z" or a ±HH:MM offset, and checks the calendar.
 */
#include "core/store/IsoDate.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(IsoDateTest, FormatsUtcWholeSecondsAndReadsItBack) {
    const auto date = IsoDate::parse("2025-03-01T09:30:00Z");
    ASSERT_TRUE(date);
    EXPECT_EQ(IsoDate::format(*date), "2025-03-01T09:30:00Z");
    // Fractions of a second are dropped, not rounded: 999 ms still formats as :00.
    EXPECT_EQ(IsoDate::format(*date + std::chrono::milliseconds(999)), "2025-03-01T09:30:00Z");
    EXPECT_EQ(IsoDate::format(IsoDate::Date{}), "1970-01-01T00:00:00Z");
    // Half a second before the epoch formats as the second before it, 23:59:59. Truncation goes
    // toward earlier times, not toward zero.
    EXPECT_EQ(IsoDate::format(IsoDate::Date{} - std::chrono::milliseconds(500)), "1969-12-31T23:59:59Z");
    // A -01:30 offset is added back to get UTC: 00:30 + 1:30 = 02:00.
    EXPECT_EQ(IsoDate::format(*IsoDate::parse("2025-03-01T00:30:00-01:30")), "2025-03-01T02:00:00Z");
}

TEST(IsoDateTest, RejectsOtherForms) {
    for (const char* text :
         {"", "2025-03-01", "2025-03-01T09:30:00", "2025-03-01T09:30:00.000Z", "2025-03-01 09:30:00Z",
          "2025-13-01T09:30:00Z", "2025-02-29T09:30:00Z", "2025-03-01T24:00:00Z", "2025-03-01T09:30:00+0100",
          "2025-03-01T09:30:00z", "+025-03-01T09:30:00Z"}) {
        EXPECT_FALSE(IsoDate::parse(text)) << text;
    }
    // 2024 is a leap year, so its 29 February parses while 2025's does not.
    EXPECT_TRUE(IsoDate::parse("2024-02-29T23:59:59Z"));
}

}  // namespace
}  // namespace qv
