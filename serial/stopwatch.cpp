// SPDX-License-Identifier: Apache-2.0
#include "serial/stopwatch.h"

#include "platform/clock.h"

void stopwatch_start(Stopwatch& sw) {
    sw.ticks = 0;
    sw.seconds = 0;
    sw.start_tick = plat_ticks();
}

std::uint16_t stopwatch_read(Stopwatch& sw) {
    // Unsigned 16-bit subtraction: a reading below the start means the counter wrapped once.
    sw.ticks = static_cast<std::uint16_t>(plat_ticks() - sw.start_tick);
    sw.seconds = sw.ticks / kStopwatchTicksPerSecond;
    return sw.ticks;
}
