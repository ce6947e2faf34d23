// SPDX-License-Identifier: Apache-2.0
// A clock for tests. Time stands still until something waits: a wait runs the scheduled
// actions that fall before its deadline, in time order, and otherwise jumps to the deadline.
// So a 30-second time-out takes no real time, and a test can schedule what the far end does
// (a byte that arrives after 3 ticks, a key that is pressed after 2 seconds) exactly.
// It is meant for single-threaded tests: actions run on the waiting thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

class VirtualClock final : public PlatClock {
   public:
    VirtualClock();

    std::uint16_t ticks() override;
    void wait(const PlatWakeSources& wake, std::uint16_t start_tick, std::uint16_t ticks) override;
    void pause_ms(std::uint32_t ms) override;

    // The virtual time in nanoseconds.
    std::uint64_t now_ns() const { return now_ns_; }

    // Moves the time on, running the actions that fall due on the way.
    void advance_ns(std::uint64_t ns);
    void advance_ticks(std::uint32_t ticks);

    // Sets the time to the first moment of the given tick reading (for wrap tests).
    void set_ticks(std::uint16_t reading);

    // Runs `action` on the waiting thread once the virtual time reaches `at_ns`.
    void schedule_at(std::uint64_t at_ns, std::function<void()> action);
    void schedule_after_ticks(std::uint32_t ticks, std::function<void()> action);
    void schedule_after_ms(std::uint32_t ms, std::function<void()> action);

    // How many pending actions there are.
    std::size_t pending() const { return actions_.size(); }

   private:
    struct Action {
        std::uint64_t at_ns;
        std::uint64_t order;
        std::function<void()> run;
    };

    // Runs the earliest action due at or before `limit_ns`; false when there is none.
    bool run_next(std::uint64_t limit_ns);

    std::uint64_t now_ns_;
    std::uint64_t next_order_ = 0;
    std::vector<Action> actions_;
};

// Installs a VirtualClock for the lifetime of the object (a test fixture member).
class ScopedVirtualClock {
   public:
    ScopedVirtualClock() { plat_set_clock(&clock_); }
    ~ScopedVirtualClock() { plat_set_clock(nullptr); }
    VirtualClock& operator*() { return clock_; }
    VirtualClock* operator->() { return &clock_; }

   private:
    VirtualClock clock_;
};
