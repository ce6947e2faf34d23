// SPDX-License-Identifier: Apache-2.0
// Transactions: a request and its reply, the control's error telegrams, its own telegrams
// during the wait and during a conflict, and the user's key.
#include <gtest/gtest.h>

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "tests/link/link_fixture.h"

namespace {

const Bytes kTOk = bytes_of("T_OK");
const Bytes kRequest = bytes_of("R_ST");

class Transact : public LinkTest {
   protected:
    // Runs a transaction of kRequest that expects `expected` (empty: any telegram).
    std::uint16_t transact(const std::string& expected, std::uint16_t capacity = 256) {
        std::memset(reply, 0xEE, sizeof reply);
        std::memset(reply, 0, 4);
        std::memcpy(reply, expected.data(), expected.size());
        reply_length = capacity;
        return link_transact(kRequest.data(), static_cast<std::uint16_t>(kRequest.size()), reply,
                             reply_length);
    }
    Bytes reply_bytes() const { return Bytes(reply, reply + reply_length); }

    std::uint8_t reply[kLinkBufferSize + 1] = {};
    std::uint16_t reply_length = 0;
};

TEST_F(Transact, LoginOnTheWireByteForByte) {
    const Bytes login = {0x41, 0x5F, 0x4C, 0x47, 0x46, 0x49, 0x4C, 0x45, 0x53, 0x59, 0x53, 0x00};
    const Bytes login_block = join({{0x10, 0x02}, login, {0x10, 0x03, 0x49}});
    const Bytes ok_block = {0x10, 0x02, 0x54, 0x5F, 0x4F, 0x4B, 0x10, 0x03, 0x0C};
    peer.on({0x05}, {0x10, 0x30})
        .on(login_block, {0x10, 0x31})
        .on({0x04})
        .then({0x05})
        .on({0x10, 0x30}, ok_block)
        .on({0x10, 0x31}, {0x04});
    std::uint8_t buffer[257] = {'T', '_', 'O', 'K'};
    std::uint16_t length = 256;
    EXPECT_EQ(link_transact(login.data(), 12, buffer, length), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(peer.sent(), join({{0x05}, login_block, {0x04, 0x10, 0x30, 0x10, 0x31}}));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Bytes(buffer, buffer + 4), kTOk);
}

// What a reply makes of the transaction, by the expected mnemonic and the telegram that came.
TEST_F(Transact, RepliesAndTheirResults) {
    const Bytes long_text(251, 'e');  // an error text without its zero byte, filling the block
    struct Case {
        const char* name;
        std::string expected;
        Bytes reply;
        std::uint16_t result;
        bool reply_copied;
    };
    const Case cases[] = {
        {"expected reply", "T_OK", kTOk, kLinkOk, true},
        {"any telegram", "", bytes_of("S_ST\x01\x02"), kLinkOk, true},
        {"error number", "T_OK", {'T', '_', 'E', 'R', 1, 36}, 36, false},
        {"break with a number", "S_DR", {'T', '_', 'B', 'D', 7, 111}, 111, false},
        {"another reply", "S_DR", kTOk, kLinkUnexpected, true},
        {"an expected error telegram is just the reply",
         "T_ER",
         {'T', '_', 'E', 'R', 1, 36},
         kLinkOk,
         true},
        // An error telegram whose number is 0 or missing is no success.
        {"error number 0", "T_OK", {'T', '_', 'E', 'R', 1, 0}, kLinkUnexpected, true},
        {"error telegram of 4 bytes", "T_OK", bytes_of("T_ER"), kLinkUnexpected, true},
        {"error telegram of 5 bytes", "T_OK", {'T', '_', 'E', 'R', 1}, kLinkUnexpected, true},
        {"error text", "T_OK", join({bytes_of("T_ER\x02"), bytes_of("abcdef"), {0}}),
         kLinkErrorText, false},
        {"empty error text", "T_OK", {'T', '_', 'B', 'D', 2}, kLinkErrorText, false},
        {"over-long error text", "T_OK", join({bytes_of("T_ER\x02"), long_text}), kLinkErrorText,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer script(device, *clock);
        script.receives(kRequest).sends(c.reply);
        EXPECT_EQ(transact(c.expected), c.result);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(reply_length, c.reply.size());
        if (c.reply_copied) {
            EXPECT_EQ(reply_bytes(), c.reply);
        }
        if (!c.reply_copied && !c.expected.empty()) {
            EXPECT_EQ(Bytes(reply, reply + 4), bytes_of(c.expected));  // left as it was
            EXPECT_EQ(reply[4], 0xEE);
        }
    }
    // The last case left the longest text that fits, always terminated.
    EXPECT_EQ(std::strlen(link_error_text), kLinkErrorTextSize - 1);
    EXPECT_EQ(link_error_text[0], 'e');
}

TEST_F(Transact, ErrorTextIsConvertedUpToItsZeroByte) {
    // "Ä°C" in ISO 8859-1, a zero byte, then a byte that must stay as it came.
    const Bytes telegram = {'T', '_', 'E', 'R', 2, 0xC4, 0xB0, 'C', 0, 0xE9};
    peer.receives(kRequest).sends(telegram);
    EXPECT_EQ(transact("T_OK"), kLinkErrorText);
    const Bytes expected = {0x8E, 0xF8, 'C', 0, 0xE9, 0};
    EXPECT_EQ(Bytes(link_error_text, link_error_text + 6), expected);
}

TEST_F(Transact, TooLongReplyLeavesTheBufferAlone) {
    peer.receives(kRequest).sends(bytes_of("S_DR123456"));
    EXPECT_EQ(transact("S_DR", 8), kLinkBlockTooLarge);
    EXPECT_EQ(reply_length, 8);
    EXPECT_EQ(Bytes(reply, reply + 4), bytes_of("S_DR"));
    EXPECT_EQ(reply[4], 0xEE);
}

TEST_F(Transact, ControlsOwnTelegramsDuringTheWaitAreDispatched) {
    link_status_bits[0] = 0x10;
    peer.receives(kRequest)
        .sends({'M', '_', 'S', 'C', 0x01, 0x00, 0x00, 0x80}, 5)
        .sends(bytes_of("X_OK"), 5)  // even when the caller expects it, it is dispatched
        .sends(kTOk, 5);
    link_message_state = 17;
    EXPECT_EQ(transact("X_OK"), kLinkUnexpected);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(reply_bytes(), kTOk);
    EXPECT_EQ(Bytes(link_status_bits, link_status_bits + 4), (Bytes{0x11, 0x00, 0x00, 0x80}));
    EXPECT_EQ(link_status_changed, 1);
    EXPECT_EQ(link_message_state, 0);
}

TEST_F(Transact, UnknownOwnTelegramDuringTheWaitEndsWithTwentyTwo) {
    peer.receives(kRequest).sends(bytes_of("M_ZZ"));
    EXPECT_EQ(transact("T_OK"), kLinkUnknownTelegram);
    EXPECT_TRUE(peer.finished()) << peer.failure();
}

TEST_F(Transact, ConflictsAreResolvedByTakingTheControlsTelegramFirst) {
    // The control answers our ENQ with its own: an unknown and a known telegram of its own
    // are taken (the unknown one passed over) and the request goes again each time.
    auto conflict = [](ScriptedPeer& p, const Bytes& telegram) {
        p.on(kEnq, kEnq).on(kReady, frame(telegram)).on(kAck, kEot);
    };
    conflict(peer, bytes_of("M_ZZ"));
    conflict(peer, bytes_of("M_LB"));
    peer.receives(kRequest).sends(kTOk);
    EXPECT_EQ(transact("T_OK"), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(link_labels_changed, 1);

    // A request of the control in a conflict cannot be served here: 9, and it is lost.
    ScriptedPeer script(device, *clock);
    conflict(script, bytes_of("C_FD"));
    EXPECT_EQ(transact("T_OK"), kLinkConflict);
    EXPECT_TRUE(script.finished()) << script.failure();
}

TEST_F(Transact, ReplyWaitHasNoTimeOutOfItsOwn) {
    peer.receives(kRequest).sends(kTOk, 18 * 3600);  // an hour later
    EXPECT_EQ(transact("T_OK"), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
}

// When no key can end the wait (keys written ahead by a script, or input at its end), the
// reply limit ends it with "no response"; with keys from a terminal, or no limit set, only a
// byte or a key does.
TEST_F(Transact, ReplyLimitEndsTheWaitOnlyWhenNoKeyCanCome) {
    struct Case {
        const char* name;
        bool interactive;
        bool input_ended;
        std::uint16_t limit_s;
        std::uint16_t result;
        double ticks;  // from the EOT of the request to the end of the wait
    };
    const Case cases[] = {
        {"script input", false, false, 60, kLinkNoResponse, 61 * 18},
        {"terminal", true, false, 5, kLinkOk, 18 * 3600},
        {"script input, no limit", false, false, 0, kLinkOk, 18 * 3600},
        {"terminal at its end", true, true, 5, kLinkNoResponse, 6 * 18},  // the end stays: last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys->set_interactive(c.interactive);
        if (c.input_ended) keys->end_input();
        link_reply_limit_s = c.limit_s;
        ScriptedPeer script(device, *clock);
        script.receives(kRequest).sends(kTOk, 18 * 3600);  // an hour later, if at all
        std::uint64_t start = now();
        EXPECT_EQ(transact("T_OK"), c.result);
        EXPECT_NEAR(ticks_since(start), c.ticks, 2.0);
        clock->advance_ticks(18 * 3700);
        link_flush();
    }
    link_reply_limit_s = 0;
}

TEST_F(Transact, GoneDeviceEndsTheReplyWaitAtOnce) {
    peer.receives(kRequest);
    clock->schedule_after_ticks(40, [&] { device.pull_out(); });
    link_reply_limit_s = 0;
    std::uint64_t start = now();
    EXPECT_EQ(transact("T_OK"), kLinkNotReady);
    EXPECT_NEAR(ticks_since(start), 40.0, 1.0);  // not the hour a reply wait may last
}

TEST_F(Transact, FailureOfTheSendOrTheReplyIsReturned) {
    peer.on(kEnq, kAck);  // the control refuses
    EXPECT_EQ(transact("T_OK"), kLinkWrongControl);

    ScriptedPeer script(device, *clock);
    script.receives(kRequest).then({'x', 'y', 'z'});  // no ENQ before the reply
    EXPECT_EQ(transact("T_OK"), kLinkNoEnq);
}

// A clock that counts how often the code under test sleeps, to show that it does not spin.
class CountingClock final : public PlatClock {
   public:
    explicit CountingClock(VirtualClock& inner) : inner_(inner) {}
    std::uint16_t ticks() override { return inner_.ticks(); }
    void wait(const PlatWakeSources& wake, std::uint16_t start, std::uint16_t ticks) override {
        ++waits;
        inner_.wait(wake, start, ticks);
    }
    void pause_ms(std::uint32_t ms) override { inner_.pause_ms(ms); }
    int waits = 0;

   private:
    VirtualClock& inner_;
};

TEST_F(Transact, KeyEndsTheWaitOnlyAfterTenTicksAndStaysUnread) {
    // A key that already waits when the wait starts: the wait sleeps through the first ten
    // ticks without waking for it, then ends with 24.
    peer.receives(kRequest);
    keys->press('q');
    CountingClock counting(*clock);
    std::uint64_t wait_start = 0;
    device.on_write = [&, inner = device.on_write](MemorySerialDevice& d, const std::uint8_t* data,
                                                   std::size_t n) {
        inner(d, data, n);
        if (data[0] == kLinkEot) {
            wait_start = now();
            plat_set_clock(&counting);
        }
    };
    EXPECT_EQ(transact("T_OK"), kLinkKeyPressed);
    plat_set_clock(&*clock);
    double waited = ticks_since(wait_start);
    EXPECT_GE(waited, 10.0);
    EXPECT_LE(waited, 11.5);
    EXPECT_LE(counting.waits, 3);
    EXPECT_EQ(link_read_key(), 'q');
}

TEST_F(Transact, KeyWithinTheFirstTenTicksDoesNotStopTheReply) {
    peer.receives(kRequest).sends(kTOk, 8);
    clock->schedule_after_ticks(1, [this] { keys->press(' '); });
    EXPECT_EQ(transact("T_OK"), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_TRUE(link_key_waiting());
}

TEST_F(Transact, KeyPressedLateEndsTheWaitAtOnce) {
    peer.receives(kRequest);
    std::uint64_t pressed_at = 0;
    clock->schedule_after_ticks(500, [&] {
        pressed_at = now();
        keys->press(27);
    });
    EXPECT_EQ(transact("T_OK"), kLinkKeyPressed);
    EXPECT_LT(ticks_since(pressed_at), 1.0);
    EXPECT_EQ(link_read_key(), 27);
}

}  // namespace
