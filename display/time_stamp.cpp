// SPDX-License-Identifier: Apache-2.0
// Date and time texts of the control's times in local time.
#include <cstdio>

#include "display/display.h"
#include "platform/local_time.h"

namespace {

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Seconds from 1970-01-01 to 1980-01-01, where the PC's DOS calendar begins.
constexpr std::int64_t kSecondsTo1980 = 315532800;

// The date text of a time the calendar cannot show; escaped so that no compiler reads "??-"
// as a trigraph.
constexpr char kUnknownDate[] = "\?\?-\?\?\?-\?\?\?\?";

}  // namespace

int txt_time_stamp(std::int32_t time, char* date_text, char* time_text) {
    std::int64_t limit = kSecondsTo1980 + plat_timezone_offset();
    std::int64_t shown = time;
    bool unknown = shown < limit;
    // Such a time is moved ten years on so that its time of day can still be shown.
    if (unknown) shown += limit;

    PlatCalendar cal;
    if (!plat_local_time(shown, cal)) {
        std::snprintf(date_text, kTxtDateSize, "%s", kUnknownDate);
        std::snprintf(time_text, kTxtTimeSize, "00:00:00");
        return 1;
    }
    if (unknown) {
        std::snprintf(date_text, kTxtDateSize, "%s", kUnknownDate);
    } else {
        std::snprintf(date_text, kTxtDateSize, "%u-%s-%u", static_cast<unsigned>(cal.day),
                      kMonthNames[cal.month - 1], static_cast<unsigned>(cal.year));
    }
    std::snprintf(time_text, kTxtTimeSize, "%02u:%02u:%02u", static_cast<unsigned>(cal.hour),
                  static_cast<unsigned>(cal.minute), static_cast<unsigned>(cal.second));
    return unknown ? 1 : 0;
}
