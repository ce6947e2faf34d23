// SPDX-License-Identifier: Apache-2.0
// Capturing M_TD data: the buffer is registered while the control sends its notices and
// unregistered once they are switched off or could not be switched on, so that a late M_TD
// writes nowhere.
#include <gtest/gtest.h>

#include <array>

#include "link/errors.h"
#include "remote/status.h"
#include "remote/td_capture.h"
#include "tests/remote/control_state_fixture.h"

namespace {

class TdCapture : public ControlStateTest {
   protected:
    std::array<std::uint8_t, kCmdTdBufferSize> buffer{};
    std::uint16_t length = 0xBEEF;
};

Bytes c_st(std::uint8_t low) {
    return concat({bytes_of("C_ST"), {0, low}, Bytes(10, 0)});
}

TEST_F(TdCapture, DataArriveWhileOnAndAreIgnoredAfterOff) {
    std::uint16_t length_when_sent = 0xFFFF;
    control.on_received = [&](const Bytes&) { length_when_sent = length; };
    ASSERT_EQ(cmd_td_capture(true, buffer.data(), &length), 0);
    EXPECT_EQ(control.received.back(), c_st(64));
    EXPECT_EQ(length_when_sent, 0);  // zeroed before the request went out
    control.on_received = nullptr;

    // Notices come while the PC waits for other replies.
    control.answers = {{telegram("M_TD", {1, 2, 3, 4, 5}), telegram("M_TD", {9, 8}), kTok}};
    ASSERT_EQ(cmd_set_status(64, nullptr), 0);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(buffer[1], 8);

    // One that comes during the switch-off exchange still lands.
    control.answers = {{telegram("M_TD", {7, 7, 7}), kTok}};
    ASSERT_EQ(cmd_td_capture(false, nullptr, nullptr), 0);
    EXPECT_EQ(control.received.back(), c_st(0));
    EXPECT_EQ(length, 3);
    EXPECT_EQ(link_td_target, nullptr);
    EXPECT_EQ(link_td_length, nullptr);

    // A late notice after the switch-off touches neither buffer nor length.
    buffer.fill(0x55);
    control.answers = {{telegram("M_TD", {1, 1, 1, 1}), kTok}};
    ASSERT_EQ(cmd_set_status(0, nullptr), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(buffer[0], 0x55);
}

TEST_F(TdCapture, FullTelegramFillsTheBufferExactly) {
    ASSERT_EQ(cmd_td_capture(true, buffer.data(), &length), 0);
    Bytes data(252);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    control.answers = {{telegram("M_TD", data), kTok}};
    ASSERT_EQ(cmd_set_status(64, nullptr), 0);
    EXPECT_EQ(length, 252);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
}

TEST_F(TdCapture, FailedSwitchOnLeavesNothingRegistered) {
    control.answers = {{t_er(23)}};
    EXPECT_EQ(cmd_td_capture(true, buffer.data(), &length), 23);
    EXPECT_EQ(link_td_target, nullptr);
    EXPECT_EQ(link_td_length, nullptr);

    control.answers = {{telegram("M_TD", {1, 2}), kTok}};
    ASSERT_EQ(cmd_set_status(0, nullptr), 0);
    EXPECT_EQ(length, 0);
}

TEST_F(TdCapture, SwitchOffUnregistersEvenWhenRefused) {
    ASSERT_EQ(cmd_td_capture(true, buffer.data(), &length), 0);
    control.answers = {{t_er(46)}};
    EXPECT_EQ(cmd_td_capture(false, nullptr, nullptr), 46);
    EXPECT_EQ(link_td_target, nullptr);
}

TEST_F(TdCapture, SwitchOnWithoutATargetIsRefusedUnsent) {
    EXPECT_EQ(cmd_td_capture(true, nullptr, &length), 50);
    EXPECT_EQ(cmd_td_capture(true, buffer.data(), nullptr), 50);
    EXPECT_TRUE(control.received.empty());
    EXPECT_EQ(length, 0xBEEF);
}

}  // namespace
