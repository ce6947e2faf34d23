// SPDX-License-Identifier: Apache-2.0
// Stopwatch arithmetic on the virtual clock: wrap-around and the 18-tick second.
#include "serial/stopwatch.h"

#include <gtest/gtest.h>

#include "platform/virtual_clock.h"

namespace {

// Checks that a stopwatch takes its start from the virtual clock, and that each read returns the
// elapsed ticks and stores the whole seconds. Start must come before read, as it sets the
// reference tick and clears old results.
TEST(Stopwatch, StartThenReadAtOnceIsZero) {
    ScopedVirtualClock clock;
    Stopwatch sw;
    sw.seconds = 7;
    sw.ticks = 9;
    stopwatch_start(sw);
    EXPECT_EQ(sw.ticks, 0);
    EXPECT_EQ(sw.seconds, 0);
    EXPECT_EQ(sw.start_tick, clock->ticks());
    EXPECT_EQ(stopwatch_read(sw), 0);
    EXPECT_EQ(sw.seconds, 0);
}

TEST(Stopwatch, ReadingBelowTheStartHasWrapped) {
    ScopedVirtualClock clock;
    // Six ticks below the 16-bit limit: 65530 + 10 wraps to 4, and 4 - 65530 modulo 65536 is 10
    // again.
    clock->set_ticks(65530);
    Stopwatch sw;
    stopwatch_start(sw);
    EXPECT_EQ(sw.start_tick, 65530);
    clock->advance_ticks(10);
    EXPECT_EQ(clock->ticks(), 4);
    EXPECT_EQ(stopwatch_read(sw), 10);
    EXPECT_EQ(sw.ticks, 10);
}

TEST(Stopwatch, SecondsAreWholeEighteenTickSteps) {
    struct Case {
        std::uint32_t ticks;
        std::uint16_t seconds;
    };
    // Both sides of two steps: 557 / 18 truncates to 30, while 558 is exactly 31.
    const Case cases[] = {{17, 0}, {18, 1}, {557, 30}, {558, 31}};
    for (const Case& c : cases) {
        ScopedVirtualClock clock;
        Stopwatch sw;
        stopwatch_start(sw);
        clock->advance_ticks(c.ticks);
        EXPECT_EQ(stopwatch_read(sw), c.ticks) << c.ticks;
        EXPECT_EQ(sw.seconds, c.seconds) << c.ticks;
    }
}

}  // namespace
