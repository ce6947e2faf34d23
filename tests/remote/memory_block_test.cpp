// SPDX-License-Identifier: Apache-2.0
// Writing a memory block: the C_MB layout and the counts that do not fit a request.
#include <gtest/gtest.h>

#include "link/errors.h"
#include "remote/memory_block.h"
#include "tests/remote/control_state_fixture.h"

namespace {

using MemoryBlock = ControlStateTest;

TEST_F(MemoryBlock, LayoutCarriesAddressCountAndData) {
    const std::uint8_t data[3] = {0xAA, 0x10, 0x00};
    EXPECT_EQ(cmd_mb_write(0x00123456, 3, data), 0);
    ASSERT_EQ(control.received.size(), 1u);
    EXPECT_EQ(control.received[0],
              concat({bytes_of("C_MB"), {0x00, 0x12, 0x34, 0x56, 3, 0xAA, 0x10, 0x00}}));
    // Four bytes each for the mnemonic and the big-endian address, one for the count and three of
    // data. The largest count, 247, makes 256 in the same way.
    EXPECT_EQ(control.received[0].size(), 12u);

    const Bytes full(247, 0x42);
    EXPECT_EQ(cmd_mb_write(0xFFFFFFFF, 247, full.data()), 0);
    EXPECT_EQ(control.received[1], concat({bytes_of("C_MB"), {0xFF, 0xFF, 0xFF, 0xFF, 247}, full}));
}

TEST_F(MemoryBlock, CountsBeyondTheRequestAreRefusedUnsent) {
    const Bytes data(255, 0);
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (int count = 248; count <= 255; ++count) {
        EXPECT_EQ(cmd_mb_write(0, static_cast<std::uint8_t>(count), data.data()), 50) << count;
    }
    EXPECT_EQ(cmd_mb_write(0, 1, nullptr), 50);
    // Checked before the last call, since a count of 0 is accepted even without data, while a null
    // pointer with a count of 1 is refused.
    EXPECT_TRUE(control.received.empty());
    EXPECT_EQ(cmd_mb_write(0, 0, nullptr), 0);
}

TEST_F(MemoryBlock, ControlsRefusalComesBack) {
    control.answers = {{t_er(52)}};
    const std::uint8_t data[1] = {1};
    EXPECT_EQ(cmd_mb_write(0xDEAD0000, 1, data), 52);
}

}  // namespace
