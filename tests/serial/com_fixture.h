// SPDX-License-Identifier: Apache-2.0
// A COM port served by the in-memory device, on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/serial_memory.h"
#include "platform/virtual_clock.h"
#include "serial/com.h"

class ComPortTest : public ::testing::Test {
   protected:
    static constexpr std::int16_t kPort = 0;

    void SetUp() override {
        device.format = {12, 8, 'N', 1};  // 9600 8N1 before open
        for (int i = 0; i < kComPortCount; ++i) plat_serial_install(i, &device);
    }

    void TearDown() override {
        for (int i = 0; i < kComPortCount; ++i) {
            com_close(static_cast<std::int16_t>(i));
            plat_serial_install(i, nullptr);
        }
    }

    void open_port() { ASSERT_EQ(com_open("COM1", 0), kPort); }

    PortBlock& block() { return com_ports[kPort]; }

    // Delivers `count` received bytes of one value.
    void receive(std::size_t count, std::uint8_t value = 'a') {
        std::vector<std::uint8_t> bytes(count, value);
        device.inject(bytes.data(), bytes.size());
    }

    // Takes `count` bytes out of the ring; they must all be there.
    void take(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t byte = 0;
            ASSERT_EQ(com_get_byte(kPort, byte, 0), 1) << "byte " << i;
        }
    }

    std::size_t sent_count(std::uint8_t value) const {
        std::size_t n = 0;
        for (std::uint8_t b : device.sent) n += b == value;
        return n;
    }

    std::uint16_t elapsed_since(std::uint16_t start) {
        return static_cast<std::uint16_t>(clock->ticks() - start);
    }

    ScopedVirtualClock clock;
    MemorySerialDevice device;
};
