// SPDX-License-Identifier: Apache-2.0
// Local calendar time from seconds since 1970, with the time-zone setting (TZ) read afresh at
// every call, so a program that changes TZ sees the change at once.
#pragma once

#include <cstdint>

struct PlatCalendar {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The offset of standard local time from UTC in seconds, positive west of Greenwich (TZ
// "EST5EDT" gives 18000, "CET-1CEST" gives -3600). Errors: none; no setting gives 0.
long plat_timezone_offset();

// Converts `seconds` since 1970-01-01 00:00 UTC into the local calendar, applying daylight
// saving where the setting asks for it. Returns true, or false when the host cannot convert the
// time (then `out` is unchanged). Errors: false as said.
bool plat_local_time(std::int64_t seconds, PlatCalendar& out);
