// SPDX-License-Identifier: Apache-2.0
#include "platform/restore.h"

#include <signal.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr int kSlots = 16;

// A slot goes free -> claimed (being filled) -> armed, and from armed either to running (a
// restorer runs it, then it is free again) or straight back to free (its owner unregistered
// it). Only the step from armed decides between the two, so a restorer never runs after its
// owner was told it is gone, and an owner never goes on to free what a running restorer uses.
enum SlotState : int { kFree, kClaimed, kArmed, kRunning };

struct Slot {
    std::atomic<int> state{kFree};
    PlatRestoreFn fn = nullptr;
    void* context = nullptr;
};

Slot slots[kSlots];

void pause_briefly() {
    timespec ms{0, 1000000};
    nanosleep(&ms, nullptr);
}

int signal_exit_code = 1;
std::atomic<bool> installed{false};

constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

void on_signal(int) {
    plat_restore_run_all();
    _exit(signal_exit_code);
}

void on_exit_restore() {
    plat_restore_run_all();
}

}  // namespace

void plat_restore_run_all() {
    for (int i = kSlots - 1; i >= 0; --i) {
        int armed = kArmed;
        if (!slots[i].state.compare_exchange_strong(armed, kRunning)) continue;
        slots[i].fn(slots[i].context);
        // Put back: its owner, if it is still unregistering, may now free what it used.
        slots[i].state.store(kFree);
    }
}

int plat_restore_register(PlatRestoreFn fn, void* context) {
    for (int i = 0; i < kSlots; ++i) {
        int free = kFree;
        if (!slots[i].state.compare_exchange_strong(free, kClaimed)) continue;
        slots[i].fn = fn;
        slots[i].context = context;
        slots[i].state.store(kArmed);  // published last: a signal never sees a half-made slot
        return i;
    }
    return -1;
}

void plat_restore_unregister(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    int armed = kArmed;
    if (slots[slot].state.compare_exchange_strong(armed, kFree)) return;
    // A restorer is running it on another thread (a signal arrived there, which ends the
    // program once it is done): this owner waits instead of freeing what it uses.
    while (slots[slot].state.load() == kRunning) pause_briefly();
}

void plat_restore_install_signals(int exit_code) {
    signal_exit_code = exit_code;
    if (installed.exchange(true)) return;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int number : kSignals) sigaddset(&sa.sa_mask, number);
    // SIGPIPE too: output that nobody reads any more (the reader of a pipe has gone) ends the
    // program the same way, instead of killing it on the spot with the terminal left without
    // echo.
    for (int number : kSignals) sigaction(number, &sa, nullptr);
    std::atexit(on_exit_restore);
}
