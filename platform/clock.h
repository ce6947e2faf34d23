// SPDX-License-Identifier: Apache-2.0
// The host clock: a 16-bit tick reading at the PC timer rate, and the one wait primitive that
// every wait of the library goes through. Tests replace the clock with a virtual one (see
// virtual_clock.h), so time-outs cost no real time and are exactly repeatable.
#pragma once

#include <cstdint>

#include "platform/idle.h"

class PlatEvent;

// Something besides an event that can end a wait: the keyboard, for instance. The wait
// primitive knows sources only through this interface, so that a source may itself use the
// clock (the keyboard waits for a key through it) without the clock depending on the source.
class PlatWakeSource {
   public:
    virtual ~PlatWakeSource() = default;

    // True when the waiter has something to look at now; checked before every sleep.
    virtual bool ready() = 0;

    // A descriptor that polls readable when ready() may have become true; -1 when there is
    // none to watch (the real clock then only looks at ready() before it sleeps).
    virtual int wait_fd() = 0;

    // Called on the waiting thread when wait_fd() polled readable, before the wait returns:
    // a source that the waiter serves itself takes in what has come.
    virtual void on_readable() {}
};

// What may end a wait besides its deadline; every member may be left empty. The event wakes
// the waiter once its count differs from `event_seen` (read before the waiter checked its
// condition, so that no signal is lost).
struct PlatWakeSources {
    PlatEvent* event = nullptr;
    std::uint32_t event_seen = 0;
    PlatWakeSource* keyboard = nullptr;
    // A serial device that the waiting thread reads itself (PlatSerialDevice::reception_wake):
    // received bytes reach the driver on the waiter's thread, without a hand-over.
    PlatWakeSource* line = nullptr;
};

// 1,193,182 / 65,536 ticks a second, as the PC timer interrupt counts them.
constexpr std::uint64_t kPlatTimerHz = 1193182;
constexpr std::uint64_t kPlatTickDivisor = 65536;

class PlatClock {
   public:
    virtual ~PlatClock() = default;

    // The tick reading: wraps at 65,536, about once an hour.
    virtual std::uint16_t ticks() = 0;

    // Sleeps until one of `wake` is ready, or until `ticks` ticks have passed since the tick
    // reading `start_tick`. It may return early; callers re-check what they wait for.
    virtual void wait(const PlatWakeSources& wake, std::uint16_t start_tick,
                      std::uint16_t ticks) = 0;

    // Sleeps for `ms` milliseconds.
    virtual void pause_ms(std::uint32_t ms) = 0;
};

// The clock in use: the real one unless a test installed another.
PlatClock& plat_clock();

// Installs `clock` (not owned); null puts the real clock back.
void plat_set_clock(PlatClock* clock);

inline std::uint16_t plat_ticks() {
    return plat_clock().ticks();
}

// Waits and pauses first do the idle work (the text screen draws itself).
inline void plat_wait(const PlatWakeSources& wake, std::uint16_t start_tick, std::uint16_t ticks) {
    plat_idle();
    plat_clock().wait(wake, start_tick, ticks);
}

// Sleeps until `ticks` ticks have passed since `start_tick`, with nothing else to wake it.
inline void plat_sleep_ticks(std::uint16_t start_tick, std::uint16_t ticks) {
    plat_idle();
    plat_clock().wait(PlatWakeSources{}, start_tick, ticks);
}

inline void plat_pause_ms(std::uint32_t ms) {
    plat_idle();
    plat_clock().pause_ms(ms);
}

// The host's monotonic time in nanoseconds, whichever clock is installed: for what measures
// real time (a trace's time stamps, how long a device was left alone), not for time-outs.
std::uint64_t plat_monotonic_ns();

// The number of whole ticks in `ns` nanoseconds, and its 16-bit reading.
std::uint64_t plat_ns_to_tick_count(std::uint64_t ns);
std::uint16_t plat_ns_to_ticks(std::uint64_t ns);

// The smallest time in nanoseconds whose tick count reaches `ticks` (unwrapped).
std::uint64_t plat_ticks_to_ns(std::uint64_t ticks);
