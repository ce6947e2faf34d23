// SPDX-License-Identifier: Apache-2.0
#include "platform/hangup.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<bool> requested{false};
struct sigaction previous {};
bool armed = false;

void on_hangup(int) {
    requested.store(true);
}

}  // namespace

void plat_hangup_arm() {
    if (armed) return;
    struct sigaction sa {};
    sa.sa_handler = on_hangup;
    sigemptyset(&sa.sa_mask);
    // A wait that the signal interrupts goes on: the tool looks at the request between waits.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &sa, &previous);
    armed = true;
}

void plat_hangup_disarm() {
    if (!armed) return;
    sigaction(SIGHUP, &previous, nullptr);
    armed = false;
}

bool plat_hangup_take() {
    return requested.exchange(false);
}
