#include "platform/restore.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr int kSlots = 16;

struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<PlatRestoreFn> fn{nullptr};
    void* context = nullptr;
};

Slot slots[kSlots];
int signal_exit_code = 1;
std::atomic<bool> installed{false};

void run_all() {
    for (int i = kSlots - 1; i >= 0; --i) {
        PlatRestoreFn fn = slots[i].fn.exchange(nullptr);
        if (fn) fn(slots[i].context);
        slots[i].taken.store(false);
    }
}

void on_signal(int) {
    run_all();
    _exit(signal_exit_code);
}

void on_exit_restore() { run_all(); }

}  // namespace

int plat_restore_register(PlatRestoreFn fn, void* context) {
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].taken.exchange(true)) continue;
        slots[i].context = context;
        slots[i].fn.store(fn);  // published last: a signal never sees a half-made slot
        return i;
    }
    return -1;
}

void plat_restore_unregister(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    slots[slot].fn.store(nullptr);
    slots[slot].taken.store(false);
}

void plat_restore_install_signals(int exit_code) {
    signal_exit_code = exit_code;
    if (installed.exchange(true)) return;
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    sigaddset(&sa.sa_mask, SIGPIPE);
    sigaddset(&sa.sa_mask, SIGQUIT);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Ctrl-\ would otherwise end the program with the terminal in key mode and, while the text
    // screen is shown, on the alternate screen.
    sigaction(SIGQUIT, &sa, nullptr);
    // Output that nobody reads any more (the reader of a pipe has gone) ends the program the
    // same way, instead of killing it on the spot with the terminal left without echo.
    sigaction(SIGPIPE, &sa, nullptr);
    std::atexit(on_exit_restore);
}
