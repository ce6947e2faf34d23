// SPDX-License-Identifier: Apache-2.0
// Date and time texts of the control's times, in several time zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "display/display.h"
#include "tests/support/time_zone.h"

namespace {

// Escaped, so that no compiler reads "??-" as a trigraph.
constexpr const char* kUnknown = "\?\?-\?\?\?-\?\?\?\?";
constexpr const char* kUtc = "UTC0";
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";

struct Case {
    const char* tz;
    std::int32_t time;
    const char* date;
    const char* clock;
    int unknown;
};

TEST(TimeStamp, DatesAndTimesInLocalTime) {
    const Case cases[] = {
        {kUtc, 820454400, "1-Jan-1996", "00:00:00", 0},
        {kUtc, 826034829, "5-Mar-1996", "14:07:09", 0},
        {kUtc, 315532800, "1-Jan-1980", "00:00:00", 0},
        {kUtc, 2147483647, "19-Jan-2038", "03:14:07", 0},
        // the zone's own midnight of 1980-01-01 is the first known date
        {kCentralEurope, 315529200, "1-Jan-1980", "00:00:00", 0},
        {kUsEastern, 315550800, "1-Jan-1980", "00:00:00", 0},
        {"CET-1CEST", 820454400, "1-Jan-1996", "01:00:00", 0},
        {kUsEastern, 820454400, "31-Dec-1995", "19:00:00", 0},
        // daylight saving begins: 02:00 becomes 03:00 (Europe), 02:00 becomes 03:00 (US)
        {kCentralEurope, 1616893199, "28-Mar-2021", "01:59:59", 0},
        {kCentralEurope, 1616893200, "28-Mar-2021", "03:00:00", 0},
        {kUsEastern, 1615705199, "14-Mar-2021", "01:59:59", 0},
        {kUsEastern, 1615705200, "14-Mar-2021", "03:00:00", 0},
        // and ends: the hour before it is shown twice
        {kCentralEurope, 1635641999, "31-Oct-2021", "02:59:59", 0},
        {kCentralEurope, 1635642000, "31-Oct-2021", "02:00:00", 0},
        {kUsEastern, 1636264799, "7-Nov-2021", "01:59:59", 0},
        {kUsEastern, 1636264800, "7-Nov-2021", "01:00:00", 0},
    };
    for (const Case& c : cases) {
        ScopedTimeZone tz(c.tz);
        char date[kTxtDateSize];
        char clock[kTxtTimeSize];
        EXPECT_EQ(txt_time_stamp(c.time, date, clock), c.unknown) << c.tz << " " << c.time;
        EXPECT_STREQ(date, c.date) << c.tz << " " << c.time;
        EXPECT_STREQ(clock, c.clock) << c.tz << " " << c.time;
    }
}

// Before local 1980 the date is unknown ("??-???-????"); the time of day is that of the time moved
// on by ten years, which is the time of day in UTC.
TEST(TimeStamp, BeforeNineteenEightyTheDateIsUnknown) {
    const Case cases[] = {
        {kUtc, 315532799, kUnknown, "23:59:59", 1},
        {kUtc, 0, kUnknown, "00:00:00", 1},
        {kCentralEurope, 0, kUnknown, "00:00:00", 1},
        {kUsEastern, 0, kUnknown, "00:00:00", 1},
        {kCentralEurope, 315529199, kUnknown, "22:59:59", 1},
        {kUsEastern, 315550799, kUnknown, "04:59:59", 1},
        {kUtc, -1, kUnknown, "23:59:59", 1},
        {kUtc, -2147483647 - 1, kUnknown, "20:45:52", 1},
        {kCentralEurope, -2147483647 - 1, kUnknown, "20:45:52", 1},
    };
    for (const Case& c : cases) {
        ScopedTimeZone tz(c.tz);
        char date[kTxtDateSize];
        char clock[kTxtTimeSize];
        EXPECT_EQ(txt_time_stamp(c.time, date, clock), c.unknown) << c.tz << " " << c.time;
        EXPECT_STREQ(date, c.date) << c.tz << " " << c.time;
        EXPECT_STREQ(clock, c.clock) << c.tz << " " << c.time;
    }
}

// The zone is read at every call, not once.
TEST(TimeStamp, FollowsAChangeOfTheZone) {
    char date[kTxtDateSize];
    char clock[kTxtTimeSize];
    {
        ScopedTimeZone tz(kUtc);
        txt_time_stamp(826034829, date, clock);
        EXPECT_STREQ(clock, "14:07:09");
    }
    {
        ScopedTimeZone tz(kCentralEurope);
        txt_time_stamp(826034829, date, clock);
        EXPECT_STREQ(clock, "15:07:09");
    }
}

}  // namespace
