// SPDX-License-Identifier: Apache-2.0
// The status word and bytes, the screen state and C_RM: the requests as the control gets
// them, and replies that are short, long or refused leaving the caller's outputs alone.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "link/errors.h"
#include "remote/status.h"
#include "tests/remote/control_state_fixture.h"

namespace {

using StatusTest = ControlStateTest;

// Checks the status calls from both ends of the line: the request as the control recorded it, and
// what the caller gets from a queued reply. A call that reaches the line is one request and one
// reply, so a test queues an answer, runs the call, then looks at the result code, the outputs and
// `control.received`. Replies with a wrong mnemonic or length give a code of their own and change
// no output.
const Bytes kTenZeros(10, 0);

TEST_F(StatusTest, RequestsAreLaidOutAsTheControlExpects) {
    const std::uint8_t counting[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::uint8_t rm_bytes[3] = {0x10, 0x00, 0xFF};
    std::uint16_t word = 0;
    std::uint8_t bytes[10] = {};
    std::uint8_t state = 0;
    struct Case {
        const char* what;
        std::function<std::uint16_t()> run;
        Answer answer;
        Bytes sent;
    };
    // A C_ST is 16 bytes: the mnemonic, the word high byte first (64 goes out as 0x00, 0x40) and
    // ten bytes, which are zeros when the caller passes null. The reads write to the locals above,
    // but their values are not looked at here.
    const Case cases[] = {
        {"set 64",
         [] { return cmd_set_status(64, nullptr); },
         {kTok},
         concat({bytes_of("C_ST"), {0x00, 0x40}, kTenZeros})},
        {"set word and bytes",
         [&] { return cmd_set_status(0xA1B2, counting); },
         {kTok},
         concat({bytes_of("C_ST"), {0xA1, 0xB2}, Bytes(counting, counting + 10)})},
        {"read status",
         [&] { return cmd_read_status(word, bytes); },
         {concat({bytes_of("S_ST"), {0, 0}, kTenZeros})},
         bytes_of("R_ST")},
        {"read screen state",
         [&] { return cmd_read_screen_state(state); },
         {bytes_of("S_SS\x01")},
         bytes_of("R_SS")},
        {"rm",
         [&] { return cmd_send_rm(rm_bytes, 3); },
         {kTok},
         concat({bytes_of("C_RM"), {0x10, 0x00, 0xFF}})},
        {"rm, no bytes", [] { return cmd_send_rm(nullptr, 0); }, {kTok}, bytes_of("C_RM")},
    };
    for (const Case& c : cases) {
        control.received.clear();
        // A new queue drops any answer a failed case left over, which the next request would
        // otherwise take.
        control.answers = {c.answer};
        EXPECT_EQ(c.run(), 0) << c.what;
        ASSERT_EQ(control.received.size(), 1u) << c.what;
        EXPECT_EQ(control.received[0], c.sent) << c.what;
    }
}

TEST_F(StatusTest, StatusAndScreenStateComeBackInHostOrder) {
    control.answers = {{concat({bytes_of("S_ST"), {0x12, 0x34}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}})},
                       {bytes_of("S_SS\x2A")}};
    std::uint16_t word = 0;
    std::array<std::uint8_t, 10> bytes{};
    ASSERT_EQ(cmd_read_status(word, bytes.data()), 0);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 10>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));

    std::uint8_t state = 0;
    ASSERT_EQ(cmd_read_screen_state(state), 0);
    EXPECT_EQ(state, 0x2A);
}

TEST_F(StatusTest, FailedReadsLeaveTheOutputsAlone) {
    struct Case {
        const char* what;
        Bytes reply;
        std::uint16_t result;
    };
    // A proper S_ST is 16 bytes. One of 15 or the bare 4 gives 20, one of 17 gives 5; a T_ER gives
    // the code it carries, and another mnemonic gives 21.
    const Case status_cases[] = {
        {"S_ST a byte short", concat({bytes_of("S_ST"), {0x12, 0x34}, Bytes(9, 0xEE)}), 20},
        {"bare S_ST", bytes_of("S_ST"), 20},
        {"S_ST a byte long", concat({bytes_of("S_ST"), {0x12, 0x34}, Bytes(11, 0xEE)}), 5},
        {"refused", t_er(23), 23},
        {"another telegram", kTok, 21},
    };
    for (const Case& c : status_cases) {
        control.answers = {{c.reply}};
        // These fill values occur in none of the replies, so even a partial copy made before the
        // length check would show.
        std::uint16_t word = 0x5555;
        std::array<std::uint8_t, 10> bytes;
        bytes.fill(0x77);
        EXPECT_EQ(cmd_read_status(word, bytes.data()), c.result) << c.what;
        EXPECT_EQ(word, 0x5555) << c.what;
        EXPECT_EQ(bytes, (std::array<std::uint8_t, 10>{0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
                                                       0x77, 0x77, 0x77}))
            << c.what;
    }

    const Case state_cases[] = {
        {"S_SS without its byte", bytes_of("S_SS"), 20},
        {"refused", t_er(41), 41},
        {"another telegram", kTok, 21},
    };
    for (const Case& c : state_cases) {
        control.answers = {{c.reply}};
        std::uint8_t state = 0x77;
        EXPECT_EQ(cmd_read_screen_state(state), c.result) << c.what;
        EXPECT_EQ(state, 0x77) << c.what;
    }
}

TEST_F(StatusTest, SettingReturnsTheControlsAnswer) {
    // S_ST answers a read, but setting takes T_OK as success and gives 21 for it.
    control.answers = {{t_er(23)}, {bytes_of("S_ST")}};
    EXPECT_EQ(cmd_set_status(1, nullptr), 23);
    EXPECT_EQ(cmd_set_status(1, nullptr), 21);
}

TEST_F(StatusTest, RmBlockThatWouldOverrunTheRequestIsRefusedUnsent) {
    const Bytes full(252, 0x5A);
    // The mnemonic's 4 bytes leave 252 of a 256-byte request. 0xFFFF is tried because adding 4 in
    // 16 bits would wrap to 3 and seem to fit. A null block is accepted with length 0 but not with
    // 1.
    EXPECT_EQ(cmd_send_rm(full.data(), 253), 50);
    EXPECT_EQ(cmd_send_rm(full.data(), 0xFFFF), 50);
    EXPECT_EQ(cmd_send_rm(nullptr, 1), 50);
    EXPECT_TRUE(control.received.empty());

    // No answer is queued, so the control falls back on T_OK.
    EXPECT_EQ(cmd_send_rm(full.data(), 252), 0);
    ASSERT_EQ(control.received.size(), 1u);
    EXPECT_EQ(control.received[0], concat({bytes_of("C_RM"), full}));
}

}  // namespace
