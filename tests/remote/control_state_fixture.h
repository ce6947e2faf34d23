// A link connection on the in-memory device under the virtual clock and a fake keyboard, with
// a SeriesControl at the far end; the library's state that these tests change is put back to
// its start values before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_device.h"
#include "platform/virtual_clock.h"
#include "remote/lb_queue.h"
#include "remote/request.h"
#include "remote/windows.h"
#include "tests/remote/series_control.h"

inline void reset_control_state() {
    link_message_state = 0;
    link_labels_changed = 0;
    link_msg_value = 0;
    link_msg_value_ready = 0;
    std::memset(link_msg_text, 0, sizeof link_msg_text);
    link_msg_text_ready = 0;
    link_td_target = nullptr;
    link_td_length = nullptr;
    link_td_capacity = 0;
    cmd_options = 0;
    cmd_lb_queue_close();
    win_free_lists();
    win_set_scaling(1);
}

class ControlStateTest : public ::testing::Test {
   protected:
    void SetUp() override {
        reset_control_state();
        plat_serial_install(0, &device);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
    }
    void TearDown() override {
        link_close();
        plat_serial_install(0, nullptr);
        reset_control_state();
    }

    // The telegrams the PC sent, as mnemonics only (for checking the order of a series).
    std::vector<std::string> sent_mnemonics() const {
        std::vector<std::string> names;
        for (const Bytes& request : control.requests) {
            names.emplace_back(request.begin(),
                               request.begin() + std::min<std::size_t>(4, request.size()));
        }
        return names;
    }

    ScopedVirtualClock clock;
    ScopedFakeKeyboard keys;
    MemorySerialDevice device;
    SeriesControl control{device};
};
