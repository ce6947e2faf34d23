// SPDX-License-Identifier: Apache-2.0
#include "platform/virtual_clock.h"

#include <algorithm>

#include "platform/event.h"

namespace {
// Start away from zero so that nothing relies on the reading beginning at 0.
constexpr std::uint64_t kStartTicks = 1000;
}  // namespace

// The time is kept in nanoseconds alone; tick readings are derived from it.
VirtualClock::VirtualClock() : now_ns_(plat_ticks_to_ns(kStartTicks)) {}

std::uint16_t VirtualClock::ticks() {
    return plat_ns_to_ticks(now_ns_);
}

bool VirtualClock::run_next(std::uint64_t limit_ns) {
    auto next =
        std::min_element(actions_.begin(), actions_.end(), [](const Action& a, const Action& b) {
            // Actions due at the same moment run in the order they were scheduled.
            return a.at_ns != b.at_ns ? a.at_ns < b.at_ns : a.order < b.order;
        });
    if (next == actions_.end() || next->at_ns > limit_ns) return false;
    // Taken out of the list before it runs, because the action may schedule others, and growing
    // the vector would invalidate `next`.
    Action action = std::move(*next);
    actions_.erase(next);
    // An action whose moment has already passed runs late, without turning the clock back.
    if (action.at_ns > now_ns_) now_ns_ = action.at_ns;
    action.run();
    return true;
}

void VirtualClock::wait(const PlatWakeSources& wake, std::uint16_t start_tick,
                        std::uint16_t ticks) {
    // The 16-bit difference stays right across the wrap: from 65530 to a reading of 4 it gives 10.
    std::uint16_t elapsed = static_cast<std::uint16_t>(this->ticks() - start_tick);
    if (elapsed >= ticks) return;
    // The deadline: the first moment at which `ticks` have passed since `start_tick`.
    std::uint64_t now_tick = plat_ns_to_tick_count(now_ns_);
    std::uint64_t deadline = plat_ticks_to_ns(now_tick + (ticks - elapsed));
    auto woken = [&] {
        if (wake.event && wake.event->count() != wake.event_seen) return true;
        if (wake.line && wake.line->ready()) return true;
        return wake.keyboard && wake.keyboard->ready();
    };
    // A source that is already ready ends the wait before any action runs or time moves.
    if (woken()) return;
    // One action at a time: whatever it did may be what the caller waits for.
    if (run_next(deadline)) return;
    now_ns_ = std::max(now_ns_, deadline);
}

void VirtualClock::pause_ms(std::uint32_t ms) {
    advance_ns(static_cast<std::uint64_t>(ms) * 1000000ull);
}

void VirtualClock::advance_ns(std::uint64_t ns) {
    std::uint64_t target = now_ns_ + ns;
    // Actions added by a running action also run here if they fall due by `target`.
    while (run_next(target)) {
    }
    now_ns_ = std::max(now_ns_, target);
}

void VirtualClock::advance_ticks(std::uint32_t ticks) {
    std::uint64_t now_tick = plat_ns_to_tick_count(now_ns_);
    // Lands on the start of a tick, so a tick already begun counts as a whole one.
    advance_ns(plat_ticks_to_ns(now_tick + ticks) - now_ns_);
}

void VirtualClock::set_ticks(std::uint16_t reading) {
    std::uint64_t now_tick = plat_ns_to_tick_count(now_ns_);
    // At tick 1000, a reading of 5 gives base 65536 and tick 65541. Pending actions that are
    // passed over do not run here; they stay in the list for the next wait or advance.
    std::uint64_t base = (now_tick / 65536 + 1) * 65536;  // never back in time
    now_ns_ = plat_ticks_to_ns(base + reading);
}

void VirtualClock::schedule_at(std::uint64_t at_ns, std::function<void()> action) {
    actions_.push_back({at_ns, next_order_++, std::move(action)});
}

void VirtualClock::schedule_after_ticks(std::uint32_t ticks, std::function<void()> action) {
    std::uint64_t now_tick = plat_ns_to_tick_count(now_ns_);
    schedule_at(plat_ticks_to_ns(now_tick + ticks), std::move(action));
}

void VirtualClock::schedule_after_ms(std::uint32_t ms, std::function<void()> action) {
    schedule_at(now_ns_ + static_cast<std::uint64_t>(ms) * 1000000ull, std::move(action));
}
