// SPDX-License-Identifier: Apache-2.0
// DOS date and time words against 32-bit times, in three time zones given as TZ rules (no
// zone files needed), across the daylight saving changes of two of them.
#include "platform/dos_time.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <string>

#include "tests/support/time_zone.h"

namespace {

constexpr char kUtc[] = "UTC0";
constexpr char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr char kNewYork[] = "EST5EDT,M3.2.0,M11.1.0";

PlatDosStamp dos(int year, int month, int day, int hour, int minute, int second) {
    return {static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day),
            static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

struct Case {
    const char* zone;
    std::uint32_t utc;
    PlatDosStamp local;
    bool round_trip;  // false where the local time falls twice, or the time was clamped
};

TEST(DosTime, LocalWordsInThreeZonesAndBack) {
    const Case cases[] = {
        {kUtc, 1705287845, dos(2024, 1, 15, 3, 4, 4), true},  // odd second rounded down
        {kUtc, 315532800, dos(1980, 1, 1, 0, 0, 0), true},    // the first DOS second
        {kUtc, UINT32_MAX, dos(2106, 2, 7, 6, 28, 14), true},
        {kBerlin, 1711846799, dos(2024, 3, 31, 1, 59, 58), true},  // last second of CET
        {kBerlin, 1711846800, dos(2024, 3, 31, 3, 0, 0), true},    // first of CEST
        {kBerlin, 1719835201, dos(2024, 7, 1, 14, 0, 0), true},
        {kNewYork, 1705287845, dos(2024, 1, 14, 22, 4, 4), true},   // a day back
        {kNewYork, 1730611800, dos(2024, 11, 3, 1, 30, 0), false},  // 01:30 EDT
        {kNewYork, 1730615400, dos(2024, 11, 3, 1, 30, 0), false},  // 01:30 EST, an hour later
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.utc));
        PlatDosStamp got = plat_dos_from_time(c.utc);
        EXPECT_EQ(got.date, c.local.date);
        EXPECT_EQ(got.time, c.local.time);
        std::uint32_t back = plat_time_from_dos(got.date, got.time);
        if (c.round_trip) {
            EXPECT_EQ(back, c.utc & ~1u);
        } else {
            // The repeated hour: either of the two moments, never anything else.
            EXPECT_TRUE(back == 1730611800u || back == 1730615400u) << back;
        }
    }
}

TEST(DosTime, ZeroMeansNoTimeBothWays) {
    ScopedTimeZone zone(kBerlin);
    PlatDosStamp none = plat_dos_from_time(0);
    EXPECT_EQ(none.date, 0);
    EXPECT_EQ(none.time, 0);
    // A date of 0 is no time at all, not a day in 1979.
    EXPECT_EQ(plat_time_from_dos(0, 0), 0u);
    EXPECT_EQ(plat_time_from_dos(0, dos(1980, 1, 1, 12, 0, 0).time), 0u);
}

TEST(DosTime, TimesOutsideTheDosRangeAreClamped) {
    {
        ScopedTimeZone zone(kUtc);
        PlatDosStamp before = plat_dos_from_time(315532799);  // 1979-12-31 23:59:59
        EXPECT_EQ(before.date, kPlatDosFirstDate);
        EXPECT_EQ(before.time, kPlatDosFirstTime);
        EXPECT_EQ(plat_dos_from_time(1).date, kPlatDosFirstDate);
        // The latest DOS time lies beyond the 32-bit range.
        EXPECT_EQ(plat_time_from_dos(kPlatDosLastDate, kPlatDosLastTime), UINT32_MAX);
    }
    // In New York the first second of 1980 UTC is still 1979.
    ScopedTimeZone zone(kNewYork);
    PlatDosStamp local_1979 = plat_dos_from_time(315532800);
    EXPECT_EQ(local_1979.date, kPlatDosFirstDate);
    EXPECT_EQ(local_1979.time, kPlatDosFirstTime);
}

}  // namespace
