// SPDX-License-Identifier: Apache-2.0
// A wake-up source: one thread signals it, another sleeps in plat_wait until it has been
// signalled. The count lets a waiter read it before checking its condition, so a signal
// that comes between the check and the sleep is never lost.
#pragma once

#include <atomic>
#include <cstdint>

class PlatEvent {
   public:
    PlatEvent();
    ~PlatEvent();
    PlatEvent(const PlatEvent&) = delete;
    PlatEvent& operator=(const PlatEvent&) = delete;

    // The number of signals so far; read it before checking the awaited condition.
    std::uint32_t count() const { return count_.load(std::memory_order_acquire); }

    // Wakes a thread that sleeps on this event. Safe from any thread.
    void signal();

    // For the real clock: a descriptor that polls readable after a signal, and its reset.
    // A thread brackets its sleep on the descriptor with begin_sleep and end_sleep: a signal
    // writes the descriptor only while one sleeps (or is about to), so that a signal nobody
    // sleeps through costs no system call.
    int fd() const { return fd_; }
    void drain();
    void begin_sleep() { sleepers_.fetch_add(1, std::memory_order_seq_cst); }
    void end_sleep() { sleepers_.fetch_sub(1, std::memory_order_seq_cst); }

   private:
    std::atomic<std::uint32_t> count_{0};
    std::atomic<int> sleepers_{0};
    int fd_ = -1;
};
