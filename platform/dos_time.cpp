// SPDX-License-Identifier: Apache-2.0
#include "platform/dos_time.h"

#include <time.h>

#include <cstdint>

namespace {

// Packs and unpacks the DOS words by shifts and leaves the calendar and zone rules to the C
// library. Both directions clamp at the end of their range, because the DOS years and the 32-bit
// seconds do not cover the same span.
constexpr int kDosEpochYear = 1980;
constexpr int kDosLastYear = kDosEpochYear + 127;
constexpr int kTmYearBase = 1900;

}  // namespace

PlatDosStamp plat_dos_from_time(std::uint32_t seconds) {
    if (seconds == 0) return {};

    // localtime_r need not read TZ itself, so it is read here first.
    tzset();
    time_t value = static_cast<time_t>(seconds);
    struct tm local = {};
    if (!localtime_r(&value, &local)) return {};

    int year = local.tm_year + kTmYearBase;
    if (year < kDosEpochYear) return {kPlatDosFirstDate, kPlatDosFirstTime};
    if (year > kDosLastYear) return {kPlatDosLastDate, kPlatDosLastTime};

    PlatDosStamp stamp;
    // 15 March 2024 gives 44 << 9, 3 << 5 and 15, together 0x586F.
    stamp.date = static_cast<std::uint16_t>(((year - kDosEpochYear) << 9) |
                                            ((local.tm_mon + 1) << 5) | local.tm_mday);
    // A leap second (tm_sec 60) would overflow the field: it counts as the second before.
    int two_seconds = (local.tm_sec > 59 ? 59 : local.tm_sec) / 2;
    stamp.time =
        static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | two_seconds);
    return stamp;
}

std::uint32_t plat_time_from_dos(std::uint16_t date, std::uint16_t time) {
    if (date == 0) return 0;

    struct tm local = {};
    local.tm_year = kDosEpochYear + (date >> 9) - kTmYearBase;
    // A month field of 0 becomes -1, which mktime takes as December of the year before.
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;  // let the zone's rules decide whether daylight saving time applies

    time_t value = mktime(&local);
    if (value == static_cast<time_t>(-1) || value < 0) return 0;
    // DOS years reach 2107, beyond what 32 bits of seconds can hold.
    if (value > static_cast<time_t>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<std::uint32_t>(value);
}
