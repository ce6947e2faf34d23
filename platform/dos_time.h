// SPDX-License-Identifier: Apache-2.0
// Conversion between 32-bit times (seconds since 1970-01-01 00:00 UTC) and the DOS packed
// date and time words, in the host's local time zone (the TZ setting is read on every call,
// so a change of TZ takes effect at once).
//
// DOS date word: bits 15-9 years since 1980, bits 8-5 month (1-12), bits 4-0 day.
// DOS time word: bits 15-11 hour, bits 10-5 minute, bits 4-0 seconds divided by 2.
//
// Not thread-safe: the conversion reads the process's time-zone state.
#pragma once

#include <cstdint>

// The DOS words of the earliest and the latest moment they can hold: 1980-01-01 00:00:00 and
// 2107-12-31 23:59:58.
constexpr std::uint16_t kPlatDosFirstDate = (1u << 5) | 1u;
constexpr std::uint16_t kPlatDosFirstTime = 0;
constexpr std::uint16_t kPlatDosLastDate = (127u << 9) | (12u << 5) | 31u;
constexpr std::uint16_t kPlatDosLastTime = (23u << 11) | (59u << 5) | 29u;

struct PlatDosStamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// The local DOS date and time of `seconds`, the seconds rounded down to an even number. A time
// of 0 gives date 0 and time 0 (no time known). A moment before 1980 in local time gives the
// earliest DOS time, one after 2107 the latest: clamped, never wrapped.
// Errors: none.
PlatDosStamp plat_dos_from_time(std::uint32_t seconds);

// The 32-bit time of a local DOS date and time. A date of 0 gives 0 (no time known). Where a
// local time falls twice (the hour at the end of daylight saving time) the host's choice is
// taken; where it does not exist (the hour skipped at its start) the host moves it on.
// Fields out of range are carried over as the host's calendar does (month 13 is January of the
// next year). Errors: a moment the host cannot convert gives 0; one past 2106-02-07 06:28:15
// UTC gives the largest 32-bit time.
std::uint32_t plat_time_from_dos(std::uint16_t date, std::uint16_t time);
