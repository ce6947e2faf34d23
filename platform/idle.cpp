// SPDX-License-Identifier: Apache-2.0
#include "platform/idle.h"

#include <atomic>

namespace {
// One atomic pointer holds the work; plat_idle loads it once, testing and calling the same value.
std::atomic<PlatIdleFn> idle_fn{nullptr};
}  // namespace

void plat_set_idle(PlatIdleFn fn) {
    idle_fn.store(fn);
}

void plat_idle() {
    PlatIdleFn fn = idle_fn.load(std::memory_order_relaxed);
    if (fn) fn();
}
