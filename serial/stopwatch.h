// SPDX-License-Identifier: Apache-2.0
// Elapsed time on the 16-bit tick reading: every time-out of the driver and the link is
// measured with one. A Stopwatch second is 18 ticks (about 0.989 s), not 18.2.
#pragma once

#include <cstdint>

struct Stopwatch {
    std::uint16_t start_tick = 0;  // tick reading at start
    std::uint16_t seconds = 0;     // elapsed whole seconds at the last read: ticks / 18
    std::uint16_t ticks = 0;       // elapsed ticks at the last read
};

constexpr std::uint16_t kStopwatchTicksPerSecond = 18;

// Sets `ticks` and `seconds` to 0 and `start_tick` to the current reading.
void stopwatch_start(Stopwatch& sw);

// Stores the ticks elapsed since the start (modulo 65,536) and their whole seconds; returns the
// ticks.
std::uint16_t stopwatch_read(Stopwatch& sw);
