// SPDX-License-Identifier: Apache-2.0
// A link connection on the in-memory device under the virtual clock and a fake keyboard,
// with a scripted control at the far end.
#pragma once

#include <gtest/gtest.h>

#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_memory.h"
#include "platform/virtual_clock.h"
#include "serial/com.h"
#include "tests/link/scripted_peer.h"

// Counts the control's ready reports (M_DR) that the link hands to its ready hook while the
// object lives; the hook installed before is put back when it goes.
class ReadyReports {
   public:
    ReadyReports() : previous_(link_set_ready_hook(&ReadyReports::count)) { reports_ = 0; }
    ~ReadyReports() { link_set_ready_hook(previous_); }
    ReadyReports(const ReadyReports&) = delete;
    ReadyReports& operator=(const ReadyReports&) = delete;

    int reports() const { return reports_; }

   private:
    static void count() { ++reports_; }
    static inline int reports_ = 0;
    LinkReadyHook previous_;
};

class LinkTest : public ::testing::Test {
   protected:
    void SetUp() override {
        link_reset_state();
        plat_serial_install(0, &device);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        device.sent.clear();
    }

    void TearDown() override {
        link_close();
        plat_serial_install(0, nullptr);
        link_reset_state();
    }

    // The virtual time now, and the ticks since a time.
    std::uint64_t now() { return clock->now_ns(); }
    double ticks_since(std::uint64_t from_ns) {
        return ScriptedPeer::ticks_between(from_ns, clock->now_ns());
    }

    ScopedVirtualClock clock;
    ScopedFakeKeyboard keys;
    MemorySerialDevice device;
    ScriptedPeer peer{device, *clock};
};
