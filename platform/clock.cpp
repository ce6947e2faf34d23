// SPDX-License-Identifier: Apache-2.0
// The real clock: CLOCK_MONOTONIC read at the PC timer rate, waits in ppoll().
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/event.h"

namespace {

// Monotonic nanoseconds are turned into PC timer ticks, and waits become ppoll() sleeps up to a
// deadline in nanoseconds. A wait first asks its sources whether they are ready, then works out
// the deadline, sleeps, and lets the sources whose descriptors fired take in their input. The
// installed clock is reached through one pointer, while the free conversion and time functions do
// not depend on it.
__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kNsPerSecond = 1000000000ull;

std::uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * kNsPerSecond +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t unwrapped_ticks(std::uint64_t ns) {
    // The product needs 128 bits: in 64 it would overflow once ns passes about 4.3 hours. The
    // division rounds down, so only whole ticks count.
    return static_cast<std::uint64_t>(static_cast<Wide>(ns) * kPlatTimerHz /
                                      (static_cast<Wide>(kPlatTickDivisor) * kNsPerSecond));
}

timespec to_timespec(std::uint64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    ts.tv_nsec = static_cast<long>(ns % kNsPerSecond);
    return ts;
}

// One slot each for the event, the keyboard and the line.
constexpr nfds_t kMaxWaitFds = 3;

// Sleeps on up to kMaxWaitFds descriptors until one is readable or the monotonic time reaches
// `deadline_ns`; sets `readable` for each that polled readable. EINTR is not a time-out: the
// remaining time is recomputed and the wait goes on.
void sleep_on(pollfd* fds, nfds_t count, std::uint64_t deadline_ns) {
    for (;;) {
        std::uint64_t now = monotonic_ns();
        if (now >= deadline_ns) return;
        timespec left = to_timespec(deadline_ns - now);
        int rc = ppoll(count ? fds : nullptr, count, &left, nullptr);
        if (rc >= 0) return;
        // Any other error ends the sleep early, since trying again could spin.
        if (errno != EINTR) return;
    }
}

class RealClock final : public PlatClock {
   public:
    std::uint16_t ticks() override {
        return static_cast<std::uint16_t>(unwrapped_ticks(monotonic_ns()));
    }

    void wait(const PlatWakeSources& wake, std::uint16_t start_tick, std::uint16_t ticks) override {
        if (wake.keyboard && wake.keyboard->ready()) return;
        if (wake.line && wake.line->ready()) return;
        std::uint64_t now_ns = monotonic_ns();
        std::uint64_t now_ticks = unwrapped_ticks(now_ns);
        // The 16-bit subtraction stays right across a wrap: from start 65,530 to tick 65,540
        // (reading 4) it gives 10. It holds only while fewer than 65,536 ticks have passed since
        // the start.
        std::uint16_t elapsed = static_cast<std::uint16_t>(now_ticks - start_tick);
        if (elapsed >= ticks) return;
        // The deadline is built on the unwrapped count: start 100, 18 ticks to wait and a count of
        // 105 give 105 + 13 = 118, and the sleep ends at the first nanosecond of tick 118.
        std::uint64_t deadline = plat_ticks_to_ns(now_ticks + (ticks - elapsed));

        pollfd fds[kMaxWaitFds];
        PlatWakeSource* owners[kMaxWaitFds] = {};
        nfds_t count = 0;
        if (wake.event) {
            wake.event->begin_sleep();
            // A signal that came before begin_sleep did not write the descriptor: look now.
            if (wake.event->count() != wake.event_seen) {
                wake.event->end_sleep();
                return;
            }
            fds[count++] = {wake.event->fd(), POLLIN, 0};
        }
        for (PlatWakeSource* source : {wake.keyboard, wake.line}) {
            int fd = source ? source->wait_fd() : -1;
            if (fd < 0) continue;
            // The event's slot keeps a null owner, so the loop at the end passes over it.
            owners[count] = source;
            fds[count++] = {fd, POLLIN, 0};
        }
        sleep_on(fds, count, deadline);
        if (wake.event) {
            wake.event->end_sleep();
            // The event, when there is one, was added first and so sits in slot 0. Its revents is
            // still 0 if the deadline had passed before any poll.
            if (fds[0].revents) wake.event->drain();
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (owners[i] && fds[i].revents) owners[i]->on_readable();
        }
    }

    void pause_ms(std::uint32_t ms) override {
        sleep_on(nullptr, 0, monotonic_ns() + static_cast<std::uint64_t>(ms) * 1000000ull);
    }
};

RealClock real_clock;
PlatClock* current_clock = &real_clock;

}  // namespace

PlatClock& plat_clock() {
    return *current_clock;
}

void plat_set_clock(PlatClock* clock) {
    current_clock = clock ? clock : &real_clock;
}

std::uint64_t plat_monotonic_ns() {
    return monotonic_ns();
}

std::uint64_t plat_ns_to_tick_count(std::uint64_t ns) {
    return unwrapped_ticks(ns);
}

std::uint16_t plat_ns_to_ticks(std::uint64_t ns) {
    return static_cast<std::uint16_t>(unwrapped_ticks(ns));
}

std::uint64_t plat_ticks_to_ns(std::uint64_t ticks) {
    Wide scale = static_cast<Wide>(kPlatTickDivisor) * kNsPerSecond;
    Wide num = static_cast<Wide>(ticks) * scale;
    // Rounding up makes this the inverse of the rounded-down tick count: one tick is 54,925,401.15
    // ns, so the result is 54,925,402; one nanosecond less would still count as 0 ticks and a wait
    // could end too soon.
    return static_cast<std::uint64_t>((num + kPlatTimerHz - 1) / kPlatTimerHz);
}
