// SPDX-License-Identifier: Apache-2.0
// Sending without a reply: the short forms, the message telegrams and their acknowledgement
// state; and receiving a request of the control.
#include <gtest/gtest.h>

#include <functional>

#include "link/errors.h"
#include "link/link.h"
#include "tests/link/link_fixture.h"

namespace {

using Send = LinkTest;

// Runs sends and receptions against a scripted control and checks both the result codes and the
// handshake on the line. A telegram goes out as ENQ, block and EOT, with the control answering the
// first two; in a reception the roles are swapped. Telegrams of the control that arrive in between
// are handled on the way, and some change the global message state, which later sends consult. The
// blocks of the message test therefore build on each other and must keep their order.
TEST_F(Send, ShortFormsSendTheirTelegrams) {
    struct Case {
        const char* name;
        std::function<std::uint16_t()> send;
        Bytes telegram;
    };
    // Only the low byte of an error code travels: 0x0165 ends in 0x65, after a 1 that T_BD also
    // puts before its 111.
    const Case cases[] = {
        {"T_OK", link_send_ok, bytes_of("T_OK")},
        {"X_OK", link_send_x_ok, bytes_of("X_OK")},
        {"T_ER with the code's low byte",
         [] { return link_send_error(0x0165); },
         {'T', '_', 'E', 'R', 1, 0x65}},
        {"T_BD", [] { return link_send_break(111); }, {'T', '_', 'B', 'D', 1, 111}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script takes over the device's write callback from the fixture's peer and clears
        // it when destroyed, so each case has its own script.
        ScriptedPeer script(device, *clock);
        script.receives(c.telegram);
        EXPECT_EQ(c.send(), kLinkOk);
        EXPECT_TRUE(script.finished()) << script.failure();
    }
}

TEST_F(Send, ConflictDuringASendIsTakenFirst) {
    ReadyReports ready;
    // Both sides send ENQ. The PC gives way, answers ready, takes M_DR and acknowledges it, and
    // after the control's EOT starts again with its own ENQ, so T_OK still gets through.
    peer.on(kEnq, kEnq).on(kReady, frame(bytes_of("M_DR"))).on(kAck, kEot);
    peer.receives(bytes_of("T_OK"));
    EXPECT_EQ(link_send_ok(), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(ready.reports(), 1);

    ScriptedPeer script(device, *clock);
    // The same collision, but S_FL is not a telegram the send can absorb: it is acknowledged, then
    // the send ends with a conflict. The script has no steps for T_OK.
    script.on(kEnq, kEnq).on(kReady, frame(bytes_of("S_FL"))).on(kAck, kEot);
    EXPECT_EQ(link_send_ok(), kLinkConflict);
    EXPECT_TRUE(script.finished()) << script.failure();
}

TEST_F(Send, MessageStateFollowsTheControlsAcknowledgements) {
    const Bytes message = bytes_of("C_SMhello");
    auto send_message = [&] {
        return link_send_message(message.data(), static_cast<std::uint16_t>(message.size()));
    };
    {
        ScriptedPeer script(device, *clock);
        script.receives(message);
        EXPECT_EQ(send_message(), kLinkOk);  // sent
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(link_query_message_state(), kLinkMessagePending);
    }
    {
        ScriptedPeer script(device, *clock);
        // The attempt reports the pending state and clears it in doing so, which is why the next
        // call really sends.
        EXPECT_EQ(send_message(), kLinkMessagePending);  // not yet acknowledged: nothing sent
        EXPECT_TRUE(script.sent().empty());
        EXPECT_EQ(link_query_message_state(), 0);
        script.receives(message);
        EXPECT_EQ(send_message(), kLinkOk);  // sent again
        EXPECT_TRUE(script.finished()) << script.failure();
    }
    // The control refuses it later, during another transaction: the next message reports the
    // refusal instead of going out.
    {
        ScriptedPeer script(device, *clock);
        // The second block left the message pending. X_ER arrives between the request and its S_ST
        // reply; its last byte, 55, becomes the message state, and the transaction still succeeds.
        script.receives(bytes_of("R_ST"))
            .sends({'X', '_', 'E', 'R', 0, 55})
            .sends(bytes_of("S_ST"));
        std::uint8_t reply[256] = {'S', '_', 'S', 'T'};
        std::uint16_t length = 256;
        const Bytes request = bytes_of("R_ST");
        EXPECT_EQ(link_transact(request.data(), 4, reply, length), kLinkOk);
        EXPECT_EQ(link_query_message_state(), 55);
        std::size_t sent_before = script.sent().size();
        // Querying left the 55 in place; this send returns it, clears it and puts no byte on the
        // line.
        EXPECT_EQ(send_message(), 55);
        EXPECT_EQ(script.sent().size(), sent_before);
        EXPECT_EQ(link_query_message_state(), 0);
    }
    // X_OK acknowledges; clearing forgets a pending message.
    link_message_state = kLinkMessagePending;
    // Dispatches the telegram directly, with no traffic on the line.
    EXPECT_EQ(link_dispatch_unsolicited(bytes_of("X_OK").data(), 4), kLinkOk);
    EXPECT_EQ(link_query_message_state(), 0);
    link_message_state = kLinkMessagePending;
    link_clear_message_state();
    EXPECT_EQ(link_query_message_state(), 0);
}

class ReceiveRequest : public LinkTest {
   protected:
    // Presets id and length before each reception, so values from an earlier one cannot pass for
    // new results.
    std::uint16_t receive() {
        id = 0xFFFF;
        length = 0;
        return link_receive_request(buffer, id, length);
    }
    std::uint8_t buffer[kLinkBufferSize] = {};
    std::uint16_t id = 0;
    std::uint16_t length = 0;
};

TEST_F(ReceiveRequest, ClassifiesTheRequestAfterTheControlsOwnTelegrams) {
    const Bytes request = bytes_of("C_FDPLC:A.TXT");
    // The control's ENQ for the request follows its EOT at once, so that something waits
    // when the message telegram has been taken.
    peer.then(kEnq).on(kReady, frame({'M', '_', 'S', 'C', 0, 0, 0, 4}));
    // EOT and the next ENQ arrive as one reply. With that ENQ waiting, the reception goes on to
    // the request instead of returning after the message telegram alone.
    peer.on(kAck, join({kEot, kEnq})).on(kReady, frame(request)).on(kAck, kEot);
    EXPECT_EQ(receive(), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(id, 53);
    EXPECT_EQ(Bytes(buffer, buffer + length), request);
    // The last of the four M_SC data bytes lands at index 3.
    EXPECT_EQ(link_status_bits[3], 4);
}

TEST_F(ReceiveRequest, OutcomesOfOneReception) {
    struct Case {
        const char* name;
        Bytes telegram;
        std::uint16_t result;
    };
    // Unknown and empty telegrams are acknowledged on the line like any other; only the result
    // tells them apart. The empty one is still a full block, with ETX itself as its check byte.
    const Case cases[] = {
        {"only a message telegram", bytes_of("X_OK"), kLinkOnlyMessages},
        {"unknown message telegram", bytes_of("X_ZZ"), kLinkUnknownTelegram},
        {"unknown request", bytes_of("C_ZZ"), kLinkUnknownTelegram},
        {"unknown family", bytes_of("Q_OK"), kLinkUnknownTelegram},
        {"empty telegram", {}, kLinkUnknownTelegram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer script(device, *clock);
        script.sends(c.telegram);
        EXPECT_EQ(receive(), c.result);
        EXPECT_TRUE(script.finished()) << script.failure();
    }
    // Nothing at all: the reception's own result.
    EXPECT_EQ(receive(), kLinkNoTelegram);
}

}  // namespace
