// SPDX-License-Identifier: Apache-2.0
// Sets the time zone (TZ, as a rule such as "UTC0" or "CET-1CEST,M3.5.0,M10.5.0/3", so no zone
// files are needed) while the object lives, and puts the old setting back when it goes.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>

class ScopedTimeZone {
   public:
    explicit ScopedTimeZone(const char* rule) {
        const char* old = ::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (had_) {
            ::setenv("TZ", old_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

   private:
    bool had_ = false;
    std::string old_;
};
