// The host clock: a 16-bit tick reading at the PC timer rate, and the one wait primitive that
// every wait of the library goes through. Tests replace the clock with a virtual one (see
// virtual_clock.h), so time-outs cost no real time and are exactly repeatable.
#pragma once

#include <cstdint>

#include "platform/idle.h"

class PlatEvent;

// 1,193,182 / 65,536 ticks a second, as the PC timer interrupt counts them.
constexpr std::uint64_t kPlatTimerHz = 1193182;
constexpr std::uint64_t kPlatTickDivisor = 65536;

class PlatClock {
   public:
    virtual ~PlatClock() = default;

    // The tick reading: wraps at 65,536, about once an hour.
    virtual std::uint16_t ticks() = 0;

    // Sleeps until one of: `event` (if not null) has been signalled since its count read
    // `seen`; a key waits on the keyboard (when `watch_keys`); `ticks` ticks have passed since
    // the tick reading `start_tick`. It may return early; callers re-check what they wait for.
    virtual void wait(PlatEvent* event, std::uint32_t seen, bool watch_keys,
                      std::uint16_t start_tick, std::uint16_t ticks) = 0;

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
inline void plat_wait(PlatEvent* event, std::uint32_t seen, bool watch_keys,
                      std::uint16_t start_tick, std::uint16_t ticks) {
    plat_idle();
    plat_clock().wait(event, seen, watch_keys, start_tick, ticks);
}

inline void plat_pause_ms(std::uint32_t ms) {
    plat_idle();
    plat_clock().pause_ms(ms);
}

// The number of whole ticks in `ns` nanoseconds, and its 16-bit reading.
std::uint64_t plat_ns_to_tick_count(std::uint64_t ns);
std::uint16_t plat_ns_to_ticks(std::uint64_t ns);

// The smallest time in nanoseconds whose tick count reaches `ticks` (unwrapped).
std::uint64_t plat_ticks_to_ns(std::uint64_t ticks);
