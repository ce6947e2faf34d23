// SPDX-License-Identifier: Apache-2.0
// The restorers that put port and terminal back however the program ends.
#include "platform/restore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Blocking {
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    static void run(void* self) {
        auto* b = static_cast<Blocking*>(self);
        ++b->runs;
        b->started = true;
        while (!b->release) std::this_thread::yield();
    }
};

// A signal on one thread runs a device's restorer while the main thread closes that device:
// the close must not go on to free the device until the restorer has finished with it.
TEST(Restore, UnregisterWaitsForARestorerThatIsRunning) {
    Blocking b;
    int slot = plat_restore_register(Blocking::run, &b);
    ASSERT_GE(slot, 0);
    std::thread signal_thread([] { plat_restore_run_all(); });
    while (!b.started) std::this_thread::yield();

    std::atomic<bool> unregistered{false};
    std::thread owner([&] {
        plat_restore_unregister(slot);
        unregistered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(unregistered.load());  // still inside the restorer: the owner must wait
    b.release = true;
    owner.join();
    signal_thread.join();
    EXPECT_TRUE(unregistered.load());
    EXPECT_EQ(b.runs.load(), 1);
}

TEST(Restore, UnregisteredRestorerNeverRuns) {
    Blocking b;
    b.release = true;
    int slot = plat_restore_register(Blocking::run, &b);
    ASSERT_GE(slot, 0);
    plat_restore_unregister(slot);
    plat_restore_run_all();
    EXPECT_EQ(b.runs.load(), 0);
    // A slot that ran is free again for the next owner.
    int again = plat_restore_register(Blocking::run, &b);
    plat_restore_run_all();
    EXPECT_EQ(b.runs.load(), 1);
    plat_restore_unregister(again);
}

}  // namespace
