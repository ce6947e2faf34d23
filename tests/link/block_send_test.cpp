// SPDX-License-Identifier: Apache-2.0
// Sending a telegram as a framed block: the bytes on the wire, the connect retries, the
// acknowledgement waits and the results of each failure.
#include <gtest/gtest.h>

#include <functional>

#include "link/errors.h"
#include "link/link.h"
#include "tests/link/link_fixture.h"

namespace {

const Bytes kTOk = bytes_of("T_OK");

using BlockSend = LinkTest;

TEST_F(BlockSend, TOkTravelsAsTheDocumentedBytes) {
    const Bytes wire = {0x10, 0x02, 0x54, 0x5F, 0x4F, 0x4B, 0x10, 0x03, 0x0C};
    ASSERT_EQ(frame(kTOk), wire);  // the helper the other tests use agrees with the wire
    peer.on(kEnq, kReady).on(wire, kAck).on(kEot);
    EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(peer.sent(), join({kEnq, wire, kEot}));
}

TEST_F(BlockSend, DoublesDleInDataButNotInTheBcc) {
    // 0x41 ^ 0x10 ^ 0x42 ^ ETX = 0x10: the BCC itself is DLE and goes out once.
    const Bytes telegram = {0x41, 0x10, 0x42};
    const Bytes wire = {0x10, 0x02, 0x41, 0x10, 0x10, 0x42, 0x10, 0x03, 0x10};
    peer.on(kEnq, kReady).on(wire, kAck).on(kEot);
    EXPECT_EQ(link_send_block(telegram.data(), 3), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(peer.sent(), join({kEnq, wire, kEot}));
}

// How the sender asks for the line: what the receiver answers to each ENQ, and what the
// sender does and when.
TEST_F(BlockSend, ConnectRetriesAndRefusals) {
    struct Case {
        const char* name;
        std::vector<Bytes> answers;  // per ENQ; empty is silence
        std::uint16_t result;
        Bytes after_enqs;      // what follows the last ENQ
        double ticks_to_last;  // from the call to the last ENQ
    };
    const Bytes block = join({frame(kTOk), kEot});
    const double pause = 1000.0 / 1000.0 * 18.2065;  // retry_pause_ms in ticks
    const Case cases[] = {
        {"silence, then ready: no pause", {{}, kReady}, kLinkOk, block, 18},
        {"wrong answer, then ready: a pause", {{'x'}, kReady}, kLinkOk, block, pause},
        {"DLE 1 refuses", {kAck}, kLinkWrongControl, kEot, 0},
        {"NAK refuses", {kNak}, kLinkWrongControl, kEot, 0},
        {"ENQ is a conflict", {kEnq}, kLinkConflict, {}, 0},
        {"three silences", {{}, {}, {}}, kLinkNoResponse, {}, 36},
        {"three wrong answers: no pause after the last",
         {{'x'}, {'y'}, {'z'}},
         kLinkNoResponse,
         {},
         2 * pause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer script(device, *clock);
        for (const Bytes& answer : c.answers) script.on(kEnq, answer);
        if (c.result == kLinkOk) script.on(frame(kTOk), kAck).on(kEot);
        std::uint64_t start = now();
        EXPECT_EQ(link_send_block(kTOk.data(), 4), c.result);
        EXPECT_TRUE(script.finished()) << script.failure();
        Bytes expected;
        for (std::size_t i = 0; i < c.answers.size(); ++i) expected.push_back(kLinkEnq);
        expected.insert(expected.end(), c.after_enqs.begin(), c.after_enqs.end());
        EXPECT_EQ(script.sent(), expected);
        double last_enq = ScriptedPeer::ticks_between(start, script.sent_at(c.answers.size() - 1));
        EXPECT_NEAR(last_enq, c.ticks_to_last, 1.0);
        link_flush();
    }
}

TEST_F(BlockSend, InsistingSenderAsksAgainOncePerPause) {
    link_params.conflict_mode = 1;
    for (int i = 0; i < 5; ++i) peer.on(kEnq, kEnq);  // more than three: the count restarts
    peer.on(kEnq, kReady).on(frame(kTOk), kAck).on(kEot);
    EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    for (std::size_t i = 1; i < 6; ++i) {
        double gap = ScriptedPeer::ticks_between(peer.sent_at(i - 1), peer.sent_at(i));
        EXPECT_NEAR(gap, 18.2, 1.0) << "ENQ " << i;
    }
}

TEST_F(BlockSend, RefusedBlockGoesAgainAtOnceWithoutEnq) {
    peer.on(kEnq, kReady).on(frame(kTOk), kNak).on(frame(kTOk), kAck).on(kEot);
    EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(peer.sent(), join({kEnq, frame(kTOk), frame(kTOk), kEot}));
}

TEST_F(BlockSend, ThreeRefusalsGiveEleven) {
    peer.on(kEnq, kReady);
    for (int i = 0; i < 3; ++i) peer.on(frame(kTOk), kNak);
    EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkThreeAttempts);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(peer.sent(), join({kEnq, frame(kTOk), frame(kTOk), frame(kTOk)}));
}

// The bytes are those of the three acknowledgement waits; the third wait is drawn out until
// the receiver's block time limit (180 ticks) and two character waits have passed.
TEST_F(BlockSend, SilentReceiverIsAskedTwiceThenTimesOut) {
    peer.on(kEnq, kReady).on(frame(kTOk));
    std::uint64_t start = now();
    EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkTimeout);
    EXPECT_EQ(peer.sent(), join({kEnq, frame(kTOk), kEnq, kEnq}));
    std::size_t block_end = 1 + frame(kTOk).size() - 1;
    EXPECT_NEAR(ScriptedPeer::ticks_between(peer.sent_at(block_end), peer.sent_at(block_end + 1)),
                54, 1.0);
    EXPECT_NEAR(ScriptedPeer::ticks_between(peer.sent_at(block_end), peer.sent_at(block_end + 2)),
                108, 1.0);
    EXPECT_NEAR(ScriptedPeer::ticks_between(peer.sent_at(block_end), now()), 180 + 2 * 18, 1.0);
    double seconds = ScriptedPeer::ticks_between(start, now()) / 18.2065;
    EXPECT_NEAR(seconds, 11.9, 0.2);
}

// A receiver that never saw the end of the block (its DLE before ETX lost) takes the ENQs for
// data and drops the block after its block time limit, answering DLE "0": the sender, still
// waiting, sends the block again as its next attempt.
TEST_F(BlockSend, ReceiverThatDroppedTheBlockGetsItAgain) {
    const Bytes block = frame(kTOk);
    const std::size_t block_end = block.size();  // the ENQ first, then the block
    struct Case {
        const char* name;
        std::uint32_t ready_at;  // ticks after the block
    };
    // The receiver's clock starts with the data and looks after each character wait.
    const Case cases[] = {{"just past the limit", 181}, {"a character wait later", 199}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer script(device, *clock);
        script.on(kEnq, kReady).on(block).on(kEnq).on(kEnq).then(kReady, c.ready_at - 108);
        script.on(block, kAck).on(kEot);
        EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkOk);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(script.sent(), join({kEnq, block, kEnq, kEnq, block, kEot}));
        double repeat_at =
            ScriptedPeer::ticks_between(script.sent_at(block_end), script.sent_at(block_end + 3));
        EXPECT_NEAR(repeat_at, c.ready_at, 1.0);  // at once, no pause, no ENQ
        link_flush();
    }
}

// A receiver whose NAK was lost waits for the block again and answers our first ENQ with
// DLE "0": the block goes again at once, as after the NAK itself, and the receiver's
// acknowledgement of the repeat ends the exchange.
TEST_F(BlockSend, ReceiverWhoseRefusalWasLostGetsTheBlockAgain) {
    const Bytes block = frame(kTOk);
    peer.on(kEnq, kReady).on(block).on(kEnq, kReady).on(block, kAck).on(kEot);
    EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(peer.sent(), join({kEnq, block, kEnq, block, kEot}));
    std::size_t enq_at = 1 + block.size();
    EXPECT_LT(ScriptedPeer::ticks_between(peer.sent_at(enq_at), peer.sent_at(enq_at + 1)), 1.0);
}

// Elsewhere DLE "0" says that the receiver dropped the block only after the three waits. In
// the first wait nothing asked for it, and in the third it may answer our second ENQ as a new
// request to send after the receiver has finished with the block: it stays a wrong character.
// The repeat after a drop counts as a block attempt.
TEST_F(BlockSend, ReadyAgainCountsOnlyAfterTheWaitsAndAsAnAttempt) {
    const Bytes block = frame(kTOk);
    const Bytes x = {'x'};
    {
        ScriptedPeer script(device, *clock);
        script.on(kEnq, kReady).on(block, kReady).on(kEnq, x).on(kEnq, kReady);
        EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkNotAcknowledged);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(script.sent(), join({kEnq, block, kEnq, kEnq}));
    }
    link_flush();
    {
        ScriptedPeer script(device, *clock);
        script.on(kEnq, kReady).on(block, kNak).on(block, kNak);
        script.on(block).on(kEnq).on(kEnq).then(kReady, 190 - 108);
        EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkThreeAttempts);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(script.sent(), join({kEnq, block, block, block, kEnq, kEnq}));
    }
    link_flush();
    {
        // A late acknowledgement and a NAK in the drawn-out wait count as in the waits before.
        ScriptedPeer script(device, *clock);
        script.on(kEnq, kReady).on(block).on(kEnq).on(kEnq).then(kNak, 170 - 108);
        script.on(block).on(kEnq).on(kEnq).then(kAck, 200 - 108).on(kEot);
        EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkOk);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(script.sent(), join({kEnq, block, kEnq, kEnq, block, kEnq, kEnq, kEot}));
    }
    link_flush();
    {
        ScriptedPeer script(device, *clock);
        script.on(kEnq, kReady).on(block).on(kEnq).on(kEnq).then({'x'}, 170 - 108);
        EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkNotAcknowledged);
        EXPECT_TRUE(script.finished()) << script.failure();
    }
}

TEST_F(BlockSend, WrongAcknowledgements) {
    const Bytes x = {'x'};
    // A wrong character is answered with a pause and an ENQ; the third one gives 10.
    {
        ScriptedPeer script(device, *clock);
        script.on(kEnq, kReady).on(frame(kTOk), x).on(kEnq, x).on(kEnq, x);
        EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkNotAcknowledged);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(script.sent(), join({kEnq, frame(kTOk), kEnq, kEnq}));
        std::size_t block_end = frame(kTOk).size();
        EXPECT_NEAR(
            ScriptedPeer::ticks_between(script.sent_at(block_end), script.sent_at(block_end + 1)),
            18.2, 1.0);
    }
    // The acknowledgement that comes on the repeated request still counts.
    {
        ScriptedPeer script(device, *clock);
        script.on(kEnq, kReady).on(frame(kTOk), x).on(kEnq, kAck).on(kEot);
        EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkOk);
        EXPECT_TRUE(script.finished()) << script.failure();
    }
}

TEST_F(BlockSend, ClosedPortGivesThirteen) {
    link_close();
    EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkNotReady);
}

TEST_F(BlockSend, WholeBlockGoesInOneWrite) {
    // The longest telegram, every byte a DLE: 2 + 512 + 2 + 1 bytes on the wire.
    const Bytes telegram(kLinkBufferSize, kLinkDle);
    peer.on(kEnq, kReady).on(frame(telegram), kAck).on(kEot);
    EXPECT_EQ(link_send_block(telegram.data(), kLinkBufferSize), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(device.write_calls, 3);  // ENQ, the block, EOT
}

// A device that goes away (a pulled adapter) ends the send at once with 13, whichever wait it
// was in, instead of the 8, 1 or 10 of a silent line seconds later.
TEST_F(BlockSend, GoneDeviceGivesThirteenAtOnce) {
    struct Case {
        const char* name;
        std::function<void(ScriptedPeer&)> script;
    };
    const Case cases[] = {
        {"gone before the ENQ", [&](ScriptedPeer&) { device.pull_out(); }},
        {"gone while waiting for DLE 0",
         [&](ScriptedPeer& p) {
             p.on(kEnq);
             clock->schedule_after_ticks(2, [&] { device.pull_out(); });
         }},
        {"gone while waiting for DLE 1",
         [&](ScriptedPeer& p) {
             p.on(kEnq, kReady).on(frame(kTOk));
             clock->schedule_after_ticks(5, [&] { device.pull_out(); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.gone = false;
        ScriptedPeer script(device, *clock);
        c.script(script);
        std::uint64_t start = now();
        EXPECT_EQ(link_send_block(kTOk.data(), 4), kLinkNotReady);
        EXPECT_LE(ticks_since(start), 6.0);
    }
}

}  // namespace
