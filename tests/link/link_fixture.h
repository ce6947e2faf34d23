// A link connection on the in-memory device under the virtual clock and a fake keyboard,
// with a scripted control at the far end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_memory.h"
#include "platform/virtual_clock.h"
#include "serial/com.h"
#include "tests/link/scripted_peer.h"

// Puts the unsolicited state and the message state back to their start values.
inline void reset_link_state() {
    link_message_state = 0;
    std::memset(link_status_bits, 0, sizeof link_status_bits);
    link_status_changed = 0;
    link_labels_changed = 0;
    link_msg_value = 0;
    link_msg_value_ready = 0;
    std::memset(link_msg_text, 0, sizeof link_msg_text);
    link_msg_text_ready = 0;
    link_td_target = nullptr;
    link_td_length = nullptr;
    link_td_capacity = 0;
    cmd_nc_state = -1;
    std::memset(link_error_text, 0, sizeof link_error_text);
    link_reset_stats();
}

class LinkTest : public ::testing::Test {
   protected:
    void SetUp() override {
        reset_link_state();
        plat_serial_install(0, &device);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        device.sent.clear();
    }

    void TearDown() override {
        link_close();
        plat_serial_install(0, nullptr);
        reset_link_state();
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
