// SPDX-License-Identifier: Apache-2.0
#include "platform/local_time.h"

#include <time.h>

// Both functions call tzset before asking the C library, and the conversion fills its own tm
// first, so a failed localtime_r leaves the caller's calendar untouched.
long plat_timezone_offset() {
    tzset();
    return timezone;
}

bool plat_local_time(std::int64_t seconds, PlatCalendar& out) {
    tzset();
    time_t t = static_cast<time_t>(seconds);
    tm fields{};
    if (localtime_r(&t, &fields) == nullptr) return false;
    out.year = fields.tm_year + 1900;
    out.month = fields.tm_mon + 1;
    out.day = fields.tm_mday;
    out.hour = fields.tm_hour;
    out.minute = fields.tm_min;
    out.second = fields.tm_sec;
    return true;
}
