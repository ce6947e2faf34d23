// SPDX-License-Identifier: Apache-2.0
// Messages to the simulated control: it acknowledges each later, with X_OK or X_ER, and the
// library holds the next message back until then.
#include <gtest/gtest.h>

#include "remote/access.h"
#include "remote/messages.h"
#include "remote/status.h"
#include "tests/e2e/sim_link.h"

namespace {

class MessagesE2e : public SimLinkTest {
   protected:
    // A request that the control answers (S_SS, or T_ER 23 before a login): once its answer
    // is here, whatever the PC sent before it is in the log.
    static void answered_round_trip() {
        std::uint8_t state = 0;
        const std::uint16_t result = cmd_read_screen_state(state);
        EXPECT_TRUE(result == kLinkOk || result == kCtlNoPrivilege) << result;
    }
};

TEST_F(MessagesE2e, AcknowledgedLaterWithXOkOrXEr) {
    struct Case {
        const char* name;
        bool log_in;
        const char* error;            // --message-error
        const char* acknowledgement;  // the control's telegram in the log
        std::uint8_t state;           // the message state it leaves
        std::uint16_t next;           // the next message's result
        std::size_t messages;         // X_PC telegrams that went out
    } cases[] = {
        {"X_OK", true, "0", "CTL>PC X_OK", 0, kLinkOk, 2},
        {"X_ER", true, "43", "CTL>PC X_ER 012b", 43, 43, 1},
        {"no login", false, "0", "CTL>PC X_ER 0117", 23, 23, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimControl sim({"--message-error", c.error, "--message-delay", "100"}, root_.path());
        open_link(sim);
        link_clear_message_state();
        if (c.log_in) {
            ASSERT_EQ(cmd_login("DATA"), kLinkOk);
        }

        ASSERT_EQ(cmd_pc_value(-2), kLinkOk);
        // Sent, and not acknowledged until the PC waits for the line again.
        EXPECT_EQ(link_query_message_state(), kLinkMessagePending);
        EXPECT_TRUE(dispatch_until([] { return link_query_message_state() != 17; }));
        EXPECT_EQ(link_query_message_state(), c.state);
        const std::vector<std::string> lines = sim.telegram_lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "PC>CTL X_PC 0100fffffffe");
        EXPECT_EQ(lines.back(), c.acknowledgement);

        EXPECT_EQ(cmd_pc_text("next"), c.next);
        answered_round_trip();
        EXPECT_EQ(lines_with(sim, "PC>CTL X_PC").size(), c.messages);
        close_link();
    }
}

TEST_F(MessagesE2e, SecondMessageWhileOneIsPendingGets17) {
    SimControl sim({}, root_.path());
    open_link(sim);
    link_clear_message_state();
    ASSERT_EQ(cmd_login("DATA"), kLinkOk);
    ASSERT_EQ(cmd_pc_value(1), kLinkOk);
    EXPECT_EQ(cmd_pc_text("second"), kLinkMessagePending);
    ASSERT_TRUE(dispatch_own_telegrams());  // the first one's X_OK
    answered_round_trip();
    EXPECT_EQ(lines_with(sim, "PC>CTL X_PC"), std::vector<std::string>{"PC>CTL X_PC 010000000001"});

    EXPECT_EQ(cmd_pc_text("third"), kLinkOk);
    answered_round_trip();
    EXPECT_EQ(lines_with(sim, "PC>CTL X_PC").back(), "PC>CTL X_PC 02746869726400");
}

}  // namespace
