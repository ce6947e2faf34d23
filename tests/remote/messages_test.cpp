// SPDX-License-Identifier: Apache-2.0
// Messages to the control: the X_PC layouts, and the acknowledgement that comes later with
// X_OK or X_ER, so that a second message waits for the first.
#include <gtest/gtest.h>

#include <string>

#include "link/errors.h"
#include "remote/messages.h"
#include "remote/status.h"
#include "tests/remote/control_state_fixture.h"

namespace {

using Messages = ControlStateTest;

TEST_F(Messages, LayoutsOfValueAndText) {
    const std::string long_text(200, 'A');
    struct Case {
        const char* what;
        std::function<std::uint16_t()> run;
        Bytes sent;
    };
    const Case cases[] = {
        {"value -2", [] { return cmd_pc_value(-2); },
         concat({bytes_of("X_PC"), {1, 0, 0xFF, 0xFF, 0xFF, 0xFE}})},
        {"value 0x1234", [] { return cmd_pc_value(0x1234); },
         concat({bytes_of("X_PC"), {1, 0, 0, 0, 0x12, 0x34}})},
        {"short text", [] { return cmd_pc_text("GO"); },
         concat({bytes_of("X_PC"), {2, 'G', 'O', 0}})},
        {"empty text", [] { return cmd_pc_text(""); }, concat({bytes_of("X_PC"), {2, 0}})},
        {"200 characters", [&] { return cmd_pc_text(long_text.c_str()); },
         concat({bytes_of("X_PC"), {2}, Bytes(127, 'A'), {0}})},
    };
    for (const Case& c : cases) {
        control.received.clear();
        link_clear_message_state();
        EXPECT_EQ(c.run(), 0) << c.what;
        ASSERT_EQ(control.received.size(), 1u) << c.what;
        EXPECT_EQ(control.received[0], c.sent) << c.what;
    }
    EXPECT_EQ(control.received[0].size(), 133u);
}

TEST_F(Messages, SecondMessageWaitsForTheAcknowledgement) {
    EXPECT_EQ(cmd_pc_value(1), 0);
    EXPECT_EQ(link_query_message_state(), 17);
    EXPECT_EQ(cmd_pc_text("SECOND"), 17);  // not sent; the state is cleared
    EXPECT_EQ(cmd_pc_value(3), 0);
    EXPECT_EQ(control.mnemonics(), (std::vector<std::string>{"X_PC", "X_PC"}));
    EXPECT_EQ(control.received[1].back(), 3);
}

TEST_F(Messages, LateAcknowledgementLetsTheNextMessageGo) {
    // The control acknowledges while the PC waits for the reply to another request.
    control.answers = {{bytes_of("X_OK"), kTok}, {Bytes{'X', '_', 'E', 'R', 1, 52}, kTok}};
    ASSERT_EQ(cmd_pc_value(1), 0);
    ASSERT_EQ(cmd_set_status(0, nullptr), 0);
    EXPECT_EQ(link_query_message_state(), 0);
    ASSERT_EQ(cmd_pc_value(2), 0);

    // An X_ER's code is given by the next message, which is not sent.
    ASSERT_EQ(cmd_set_status(0, nullptr), 0);
    EXPECT_EQ(cmd_pc_value(3), 52);
    EXPECT_EQ(cmd_pc_value(4), 0);
    EXPECT_EQ(control.mnemonics(),
              (std::vector<std::string>{"X_PC", "C_ST", "X_PC", "C_ST", "X_PC"}));
    EXPECT_EQ(control.received.back().back(), 4);
}

}  // namespace
