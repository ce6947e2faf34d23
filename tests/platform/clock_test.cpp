// SPDX-License-Identifier: Apache-2.0
// The tick reading and the wait primitive, on the real clock and on the virtual one.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/event.h"
#include "platform/fake_keyboard.h"
#include "platform/virtual_clock.h"

namespace {

// Ticks run at about 18.2065 Hz. The wide count keeps growing, while plat_ns_to_ticks gives its
// low 16 bits: an hour is 65543 ticks, and 65543 - 65536 = 7.
TEST(TickRate, NanosecondsAndTicksConvertAtTheTimerRate) {
    // One second holds 18.2065 ticks: 18 whole ones.
    EXPECT_EQ(plat_ns_to_tick_count(1000000000ull), 18u);
    // An hour wraps the 16-bit reading once (65,536 ticks are about 3599.6 s).
    EXPECT_EQ(plat_ns_to_tick_count(3600ull * 1000000000ull), 65543u);
    EXPECT_EQ(plat_ns_to_ticks(3600ull * 1000000000ull), 7u);
    // ticks_to_ns gives the first moment of a tick.
    for (std::uint64_t t : {1ull, 18ull, 65536ull, 1000000ull}) {
        std::uint64_t ns = plat_ticks_to_ns(t);
        EXPECT_EQ(plat_ns_to_tick_count(ns), t);
        // One nanosecond earlier must still be the tick before, so the conversion has to round up.
        // The list starts at 1 because ns - 1 would wrap for tick 0.
        EXPECT_EQ(plat_ns_to_tick_count(ns - 1), t - 1);
    }
}

TEST(VirtualClockWait, JumpsToTheDeadlineWhenNothingHappens) {
    ScopedVirtualClock clock;
    std::uint16_t start = plat_ticks();
    plat_sleep_ticks(start, 558);
    // The subtraction is done in int and goes negative when the reading wraps; the cast brings it
    // back. From 65530 to 12, it gives 18.
    EXPECT_EQ(static_cast<std::uint16_t>(plat_ticks() - start), 558);
}

TEST(VirtualClockWait, ScheduledActionWakesTheWaiterAtItsTime) {
    ScopedVirtualClock clock;
    PlatEvent event;
    std::uint16_t start = plat_ticks();
    clock->schedule_after_ticks(3, [&] { event.signal(); });
    // The count is taken before the wait, so a signal that came in between would still show as a
    // change.
    std::uint32_t seen = event.count();
    plat_wait({.event = &event, .event_seen = seen}, start, 100);
    EXPECT_NE(event.count(), seen);
    // Exactly 3 ticks, not the limit of 100, shows that the event ended the wait.
    EXPECT_EQ(static_cast<std::uint16_t>(plat_ticks() - start), 3);
}

TEST(VirtualClockWait, KeyPressWakesAWaitThatWatchesKeys) {
    ScopedVirtualClock clock;
    ScopedFakeKeyboard keyboard;
    std::uint16_t start = plat_ticks();
    clock->schedule_after_ms(2000, [&] { keyboard->press('y'); });
    // 0xFFFF is the longest limit 16 bits can hold, about an hour, so only the key can end the
    // wait at 36 ticks. The wait leaves the key unread for the checks below.
    plat_wait({.keyboard = &plat_keyboard()}, start, 0xFFFF);
    EXPECT_TRUE(plat_key_waiting());
    EXPECT_EQ(static_cast<std::uint16_t>(plat_ticks() - start), 36);  // 2 s = 36.4 ticks
    EXPECT_EQ(plat_wait_key(), 'y');
}

TEST(VirtualClockWait, PausesInMillisecondsRunDueActions) {
    ScopedVirtualClock clock;
    int runs = 0;
    clock->schedule_after_ms(500, [&] { ++runs; });
    clock->schedule_after_ms(1500, [&] { ++runs; });
    // The pause passes the action due at 500 ms and stops short of the one at 1500 ms, which stays
    // pending.
    plat_pause_ms(1000);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(clock->pending(), 1u);
}

TEST(RealClockWait, ReturnsWhenAnotherThreadSignals) {
    PlatEvent event;
    std::uint32_t seen = event.count();
    auto begin = std::chrono::steady_clock::now();
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.signal();
    });
    plat_wait({.event = &event, .event_seen = seen}, plat_ticks(),
              180);  // would be 10 s without the signal
    // The thread uses the local event, so it must end before the event goes out of scope.
    signaller.join();
    EXPECT_NE(event.count(), seen);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST(RealClockWait, SleepsUntilTheTickDeadline) {
    std::uint16_t start = plat_ticks();
    plat_sleep_ticks(start, 2);
    // The real clock may wake late, so only the lower bound is checked.
    EXPECT_GE(static_cast<std::uint16_t>(plat_ticks() - start), 2);
}

}  // namespace
