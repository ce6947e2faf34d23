// SPDX-License-Identifier: Apache-2.0
// Receiving a framed block: the answers on the wire, DLE decoding, refusals and repeats,
// and the results of each failure, in both the receiving and the conflict form.
#include <gtest/gtest.h>

#include <functional>

#include "link/errors.h"
#include "link/link.h"
#include "tests/link/link_fixture.h"

namespace {

const Bytes kTOk = bytes_of("T_OK");

// Sends `count` bytes `byte`, one every `every` ticks, from now on.
void drip(VirtualClock& clock, MemorySerialDevice& device, std::uint8_t byte, std::uint32_t every,
          int count) {
    if (count == 0) return;
    clock.schedule_after_ticks(every, [&clock, &device, byte, every, count] {
        device.inject({byte});
        drip(clock, device, byte, every, count - 1);
    });
}

Bytes without_bcc(const Bytes& wire) {
    return Bytes(wire.begin(), wire.end() - 1);
}

Bytes with_bad_bcc(const Bytes& wire) {
    Bytes bad = wire;
    bad.back() ^= 0x5A;
    return bad;
}

class BlockReceive : public LinkTest {
   protected:
    std::uint16_t receive() {
        length = sizeof buffer;
        return link_receive_block(buffer, length);
    }
    std::uint16_t accept() {
        length = sizeof buffer;
        return link_accept_block(buffer, length);
    }
    Bytes received() const { return Bytes(buffer, buffer + length); }

    std::uint8_t buffer[kLinkBufferSize] = {};
    std::uint16_t length = 0;
};

TEST_F(BlockReceive, TakesTOkAndAnswersReadyThenAck) {
    const Bytes wire = {0x10, 0x02, 0x54, 0x5F, 0x4F, 0x4B, 0x10, 0x03, 0x0C};
    peer.then(kEnq).on(kReady, wire).on(kAck, kEot);
    EXPECT_EQ(receive(), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(received(), kTOk);
    EXPECT_EQ(peer.sent(), join({kReady, kAck}));
}

TEST_F(BlockReceive, DecodesDoubledDleAndControlPairs) {
    // A, doubled DLE, DLE 'x', B: the doubled DLE is one data byte, the pair gives 'x'; the
    // BCC counts each once.
    std::uint8_t bcc = 'A' ^ 0x10 ^ 'x' ^ 'B' ^ kLinkEtx;
    const Bytes wire = {0x10, 0x02, 'A', 0x10, 0x10, 0x10, 'x', 'B', 0x10, 0x03, bcc};
    peer.then(kEnq).on(kReady, wire).on(kAck, kEot);
    EXPECT_EQ(receive(), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(received(), (Bytes{'A', 0x10, 'x', 'B'}));
}

TEST_F(BlockReceive, RefusedBlocksAreCountedAndTakenOnTheirRepeat) {
    // First an overrun (with a correct BCC), then a wrong BCC: both refused with NAK and
    // counted; the sender repeats the block at once with DLE STX.
    device.set_overrun();
    peer.then(kEnq).on(kReady, frame(kTOk)).on(kNak, with_bad_bcc(frame(kTOk)));
    peer.on(kNak, frame(kTOk)).on(kAck, kEot);
    EXPECT_EQ(receive(), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(received(), kTOk);
    EXPECT_EQ(peer.sent(), join({kReady, kNak, kNak, kAck}));
    std::uint16_t stats[2] = {};
    link_get_stats(stats);
    EXPECT_EQ(stats[0], 1);  // overrun
    EXPECT_EQ(stats[1], 1);  // checksum
}

TEST_F(BlockReceive, AnswersRepeatedEnqBeforeAndAfterTheBlock) {
    // The sender lost our DLE "0" once and our DLE "1" twice.
    peer.then(kEnq).on(kReady, kEnq).on(kReady, frame(kTOk));
    peer.on(kAck, kEnq).on(kAck, kEnq).on(kAck, kEot);
    EXPECT_EQ(receive(), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(received(), kTOk);
    EXPECT_EQ(peer.sent(), join({kReady, kReady, kAck, kAck, kAck}));
}

// The sender never saw our DLE "1": it stays silent for its acknowledgement wait of 54 ticks
// and then asks again with ENQ. The block is complete and checked, so the reception waits for
// that ENQ, answers it, and counts as complete when nothing comes at all.
TEST_F(BlockReceive, LostAcknowledgementIsRecoveredOrTakenAsComplete) {
    struct Case {
        const char* name;
        std::function<void(ScriptedPeer&)> script;
        Bytes pc_sent;
        double ticks;  // from the DLE "1" to the end of the reception
    };
    const Case cases[] = {
        {"ENQ after the whole acknowledgement wait, then EOT",
         [](ScriptedPeer& p) {
             p.then(kEnq).on(kReady, frame(kTOk)).on(kAck, kEnq, 54).on(kAck, kEot);
         },
         join({kReady, kAck, kAck}), 54},
        {"EOT lost as well: silence",
         [](ScriptedPeer& p) { p.then(kEnq).on(kReady, frame(kTOk)).on(kAck); },
         join({kReady, kAck}), 54 + 18},
        {"EOT at once: nothing waits",
         [](ScriptedPeer& p) { p.then(kEnq).on(kReady, frame(kTOk)).on(kAck, kEot); },
         join({kReady, kAck}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer script(device, *clock);
        c.script(script);
        EXPECT_EQ(receive(), kLinkOk);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(received(), kTOk);
        EXPECT_EQ(script.sent(), c.pc_sent);
        EXPECT_NEAR(ticks_since(script.sent_at(2)), c.ticks, 1.0);
        clock->advance_ticks(100);
        link_flush();
    }
}

TEST_F(BlockReceive, DeviceGoneMidBlockGivesThirteenAtOnce) {
    peer.then(kEnq).on(kReady, Bytes{kLinkDle, kLinkStx, 'T', '_'});
    clock->schedule_after_ticks(3, [&] { device.pull_out(); });
    std::uint64_t start = now();
    EXPECT_EQ(receive(), kLinkNotReady);
    EXPECT_LE(ticks_since(start), 4.0);  // not the block time limit of 180 ticks
}

// A pause of more than a character wait does not end a block; a silence of 36 ticks (halfway
// to the sender's first acknowledgement wait of 54) makes the receiver refuse it with NAK, and
// the sender's repeat is taken.
TEST_F(BlockReceive, PauseInsideTheDataEndsTheBlockOnlyWhenItStalls) {
    const Bytes wire = frame(kTOk);
    const Bytes first(wire.begin(), wire.begin() + 4), rest(wire.begin() + 4, wire.end());
    {
        ScriptedPeer script(device, *clock);
        script.then(kEnq).on(kReady, first).then(rest, 34).on(kAck, kEot);  // 34 > 18
        EXPECT_EQ(receive(), kLinkOk);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(received(), kTOk);
        EXPECT_EQ(script.sent(), join({kReady, kAck}));
    }
    clock->advance_ticks(100);
    link_flush();
    {
        ScriptedPeer script(device, *clock);
        script.then(kEnq).on(kReady, first).on(kNak, wire).on(kAck, kEot);
        EXPECT_EQ(receive(), kLinkOk);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(received(), kTOk);
        EXPECT_EQ(script.sent(), join({kReady, kNak, kAck}));
        EXPECT_NEAR(ScriptedPeer::ticks_between(script.sent_at(1), script.sent_at(2)), 36, 1.0);
    }
}

// The sender's block arrives damaged at its start or its end. A lost DLE before ETX leaves the
// data without an end: the receiver refuses the block 36 ticks after its last byte, before the
// sender's first acknowledgement wait (54 ticks) is over, so the sender repeats it at once.
// A lost start pair costs the first data character, which the BCC then refuses.
TEST_F(BlockReceive, DamagedStartOrEndIsRefusedInTimeAndTheRepeatTaken) {
    const Bytes ok = frame(kTOk);
    Bytes no_etx_dle = ok;
    no_etx_dle.erase(no_etx_dle.end() - 3);  // DLE ETX BCC -> ETX BCC
    const Bytes no_start(ok.begin() + 2, ok.end());
    Bytes neither(no_etx_dle.begin() + 2, no_etx_dle.end());
    struct Case {
        const char* name;
        Bytes damaged;
        double nak_after;  // ticks from the last damaged byte to the NAK
    };
    const Case cases[] = {
        {"DLE before ETX lost", no_etx_dle, 36},
        {"start pair lost", no_start, 0},
        {"start pair and DLE before ETX lost", neither, 36},
    };
    for (bool conflict_form : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (conflict_form ? ", conflict form" : ""));
            ScriptedPeer script(device, *clock);
            if (!conflict_form) script.then(kEnq);
            script.on(kReady, c.damaged).on(kNak, ok).on(kAck, kEot);
            std::uint64_t start = now();
            EXPECT_EQ(conflict_form ? accept() : receive(), kLinkOk);
            EXPECT_TRUE(script.finished()) << script.failure();
            EXPECT_EQ(received(), kTOk);
            EXPECT_EQ(script.sent(), join({kReady, kNak, kAck}));
            // The NAK: measured from the DLE "0", after which the damaged block came at once.
            double nak_at = ScriptedPeer::ticks_between(script.sent_at(1), script.sent_at(2));
            EXPECT_NEAR(nak_at, c.nak_after, 1.0);
            EXPECT_LT(ScriptedPeer::ticks_between(start, script.sent_at(2)), 54 - 9);
            clock->advance_ticks(100);
            link_flush();
        }
    }
}

// Our NAK is lost: the sender waits out its acknowledgement wait of 54 ticks and asks again
// with ENQ. That ENQ is answered with NAK again, not with DLE "0" (which the sender would
// take for a wrong character), and the sender's repeat is taken. The refusal is repeated at
// most twice, as the sender asks at most twice.
TEST_F(BlockReceive, SenderThatLostOurRefusalIsRefusedAgain) {
    const Bytes ok = frame(kTOk);
    Bytes no_etx_dle = ok;
    no_etx_dle.erase(no_etx_dle.end() - 3);
    struct Case {
        const char* name;
        Bytes damaged;
        int naks_lost;
    };
    const Case cases[] = {
        {"wrong BCC, NAK lost", with_bad_bcc(ok), 1},
        {"stalled block, NAK lost", no_etx_dle, 1},
        {"wrong BCC, NAK lost twice", with_bad_bcc(ok), 2},
    };
    for (bool conflict_form : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (conflict_form ? ", conflict form" : ""));
            ScriptedPeer script(device, *clock);
            if (!conflict_form) script.then(kEnq);
            script.on(kReady, c.damaged).on(kNak, kEnq, 54);
            if (c.naks_lost == 2) script.on(kNak, kEnq, 54);
            script.on(kNak, ok).on(kAck, kEot);
            EXPECT_EQ(conflict_form ? accept() : receive(), kLinkOk);
            EXPECT_TRUE(script.finished()) << script.failure();
            EXPECT_EQ(received(), kTOk);
            Bytes expected = join({kReady, kNak, kNak});
            if (c.naks_lost == 2) expected.push_back(kLinkNak);
            expected.insert(expected.end(), kAck.begin(), kAck.end());
            EXPECT_EQ(script.sent(), expected);
            clock->advance_ticks(100);
            link_flush();
        }
    }
}

// A receiver's own check of the telegram: one it finds wrong is refused with NAK, though its
// BCC is right, also when it comes again unchanged, and the sender's repeat is taken when the
// check passes it; the last attempt is never refused by the check.
TEST_F(BlockReceive, TelegramTheReceiversCheckDoubtsIsRefusedUntilTheLastAttempt) {
    const Bytes full = bytes_of("S_FLabcd"), shorter = bytes_of("S_FLab");
    auto only_full = [](const std::uint8_t*, std::uint16_t length, void*) { return length >= 8; };
    auto never = [](const std::uint8_t*, std::uint16_t, void*) { return false; };
    struct Case {
        const char* name;
        LinkBlockCheck check;
        std::vector<Bytes> blocks;  // what the sender sends, each after the PC's answer before
        Bytes taken;
        int naks;
    };
    const Case cases[] = {
        {"a short block, then the full one", only_full, {shorter, full}, full, 1},
        {"the same short block again, then the full one",
         only_full,
         {shorter, shorter, full},
         full,
         2},
        {"doubted to the last attempt, which is taken",
         never,
         {shorter, full, shorter},
         shorter,
         2},
        {"a good block", only_full, {full}, full, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link_set_block_check(c.check, nullptr);
        ScriptedPeer script(device, *clock);
        script.then(kEnq).on(kReady, frame(c.blocks[0]));
        for (std::size_t i = 1; i < c.blocks.size(); ++i) script.on(kNak, frame(c.blocks[i]));
        script.on(kAck, kEot);
        EXPECT_EQ(receive(), kLinkOk);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(received(), c.taken);
        Bytes expected = kReady;
        for (int i = 0; i < c.naks; ++i) expected.push_back(kLinkNak);
        expected.insert(expected.end(), kAck.begin(), kAck.end());
        EXPECT_EQ(script.sent(), expected);
        std::uint16_t stats[2] = {};
        link_get_stats(stats);
        EXPECT_EQ(stats[1], 0);  // not counted as checksum errors
        link_set_block_check(nullptr, nullptr);
        clock->advance_ticks(100);
        link_flush();
    }
}

TEST_F(BlockReceive, BlockThatStallsOnEveryAttemptGivesOne) {
    Bytes no_etx_dle = frame(kTOk);
    no_etx_dle.erase(no_etx_dle.end() - 3);
    peer.then(kEnq).on(kReady, no_etx_dle).on(kNak, no_etx_dle).on(kNak, no_etx_dle).on(kNak);
    EXPECT_EQ(receive(), kLinkTimeout);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(peer.sent(), join({kReady, kNak, kNak, kNak}));
}

// The block check is an exclusive-or without a length: two equal bytes lost, or one 0x00, leave
// it unchanged, and such a block is taken as good, shorter than it was sent. Only a size check
// above the link can find that out.
TEST_F(BlockReceive, LossesTheBlockCheckCannotSeeAreTakenAsGood) {
    const Bytes sent = bytes_of("S_FLG01 X100.0");
    Bytes with_nul = bytes_of("S_FLAB");
    with_nul.insert(with_nul.begin() + 5, 0x00);
    struct Case {
        const char* name;
        Bytes telegram;
        std::size_t lost_at, lost_count;
    };
    const Case cases[] = {
        {"two equal bytes", sent, 10, 2},
        {"one 0x00", with_nul, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes wire = frame(c.telegram);
        wire.erase(wire.begin() + 2 + c.lost_at, wire.begin() + 2 + c.lost_at + c.lost_count);
        Bytes arrived = c.telegram;
        arrived.erase(arrived.begin() + c.lost_at, arrived.begin() + c.lost_at + c.lost_count);
        ScriptedPeer script(device, *clock);
        script.then(kEnq).on(kReady, wire).on(kAck, kEot);
        EXPECT_EQ(receive(), kLinkOk);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(received(), arrived);
        EXPECT_EQ(length, c.telegram.size() - c.lost_count);
        link_flush();
    }
}

TEST_F(BlockReceive, OverlongBlockIsAcknowledgedAndCut) {
    buffer[4] = 0xEE;
    peer.then(kEnq).on(kReady, frame(bytes_of("S_DR12"))).on(kAck, kEot);
    length = 4;
    EXPECT_EQ(link_receive_block(buffer, length), kLinkBlockTooLarge);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(peer.sent(), join({kReady, kAck}));
    EXPECT_EQ(Bytes(buffer, buffer + 4), bytes_of("S_DR"));
    EXPECT_EQ(buffer[4], 0xEE);  // nothing written past the capacity
}

// Each way the receiving form can fail, with what it sent on the way.
TEST_F(BlockReceive, FailuresOfTheReceivingForm) {
    const Bytes ok = frame(kTOk);
    struct Case {
        const char* name;
        std::function<void(ScriptedPeer&)> script;
        std::uint16_t result;
        Bytes pc_sent;
        std::uint16_t checksum_errors;
    };
    const Case cases[] = {
        {"no ENQ", [](ScriptedPeer&) {}, kLinkNoTelegram, {}, 0},
        {"three bytes without ENQ",
         [](ScriptedPeer& p) {
             p.then({'a', 'b', 'c'});
         },
         kLinkNoEnq,
         {},
         0},
        {"ENQ as the third byte",
         [&](ScriptedPeer& p) {
             p.then({'a', 'b', kLinkEnq}).on(kReady, ok).on(kAck, kEot);
         },
         kLinkOk, join({kReady, kAck}), 0},
        {"a stray byte, then silence",
         [](ScriptedPeer& p) { p.then({'a'}); },
         kLinkNoTelegram,
         {},
         0},
        {"no DLE STX in three attempts", [](ScriptedPeer& p) { p.then(kEnq).on(kReady); },
         kLinkNoStartText, kReady, 0},
        {"silence, silence, wrong start",
         [](ScriptedPeer& p) { p.then(kEnq).on(kReady).then({'x'}, 60); }, kLinkWrongControl,
         kReady, 0},
        {"no answer to a repeated DLE 0", [](ScriptedPeer& p) { p.then(kEnq).on(kReady, kEnq); },
         kLinkNoStartText, join({kReady, kReady}), 0},
        {"wrong character after a repeated DLE 0, twice",
         [](ScriptedPeer& p) { p.then(kEnq).on(kReady, kEnq).on(kReady, {'x'}).on(kReady, {'y'}); },
         kLinkWrongControl, join({kReady, kReady, kReady}), 0},
        {"block time limit on every attempt",
         [&](ScriptedPeer& p) {
             const Bytes stx = {kLinkDle, kLinkStx};
             p.then(kEnq).on(kReady, stx).on(kReady, stx).on(kReady, stx).on(kReady);
             drip(*clock, device, 'x', 1, 600);
         },
         kLinkBlockTooLong, join({kReady, kReady, kReady, kReady}), 0},
        {"BCC missing three times",
         [&](ScriptedPeer& p) {
             p.then(kEnq).on(kReady, without_bcc(ok)).on(kNak, without_bcc(ok));
             p.on(kNak, without_bcc(ok));
         },
         kLinkTimeout, join({kReady, kNak, kNak}), 2},
        {"wrong BCC three times",
         [&](ScriptedPeer& p) {
             p.then(kEnq).on(kReady, with_bad_bcc(ok)).on(kNak, with_bad_bcc(ok));
             p.on(kNak, with_bad_bcc(ok));
         },
         kLinkBadChecksum, join({kReady, kNak, kNak, kNak}), 3},
        {"a stray byte after DLE 1, then silence",
         [&](ScriptedPeer& p) { p.then(kEnq).on(kReady, ok).on(kAck, {'x'}); }, kLinkOk,
         join({kReady, kAck}), 0},
        {"wrong byte where EOT was due",
         [&](ScriptedPeer& p) {
             p.then(kEnq).on(kReady, ok).on(kAck, {'x', 'y'});
         },
         kLinkWrongControl, join({kReady, kAck}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link_reset_stats();
        ScriptedPeer script(device, *clock);
        c.script(script);
        EXPECT_EQ(receive(), c.result);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(script.sent(), c.pc_sent);
        std::uint16_t stats[2] = {};
        link_get_stats(stats);
        EXPECT_EQ(stats[1], c.checksum_errors);
        clock->advance_ticks(100);  // let the line fall silent between cases
        link_flush();
    }
}

TEST_F(BlockReceive, SlowBlockTimesOutOnlyInTheReceivingForm) {
    // A 16-byte block whose bytes come 16 ticks apart: its data take longer than
    // block_time_limit, but no character wait runs out. The receiving form watches the clock
    // after every character and gives up on the block (DLE "0"); the conflict form looks only
    // when the line falls silent, and takes it.
    const Bytes telegram = bytes_of("S_DR0123456789AB");
    auto trickle = [this, wire = frame(telegram)] {
        for (std::size_t i = 0; i < wire.size(); ++i) {
            clock->schedule_after_ticks(static_cast<std::uint32_t>(1 + 16 * i),
                                        [this, b = wire[i]] { device.inject({b}); });
        }
    };
    {
        ScriptedPeer script(device, *clock);
        script.on(kReady).on(kAck, kEot);
        trickle();
        EXPECT_EQ(accept(), kLinkOk);
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_EQ(received(), telegram);
    }
    clock->advance_ticks(400);
    link_flush();
    {
        ScriptedPeer script(device, *clock);
        device.inject({kLinkEnq});
        trickle();
        // The time limit cuts the block; its tail then fails the BCC check, and the third
        // attempt finds the line silent.
        EXPECT_EQ(receive(), kLinkNoStartText);
        EXPECT_EQ(script.sent(), join({kReady, kReady, kNak}));
    }
}

TEST_F(BlockReceive, EndlessStreamEndsInBothForms) {
    // Two attempts are cut by the time limit; the third finds no DLE STX at its start.
    for (bool conflict_form : {false, true}) {
        SCOPED_TRACE(conflict_form ? "conflict form" : "receiving form");
        ScriptedPeer script(device, *clock);
        if (!conflict_form) device.inject({kLinkEnq, kLinkDle, kLinkStx});
        drip(*clock, device, 'x', 1, 1200);
        std::uint64_t start = now();
        EXPECT_EQ(conflict_form ? accept() : receive(), kLinkWrongControl);
        EXPECT_LT(ticks_since(start), 700);
        // DLE "0" at the start and after each of the two over-long attempts.
        EXPECT_EQ(script.sent(), join({kReady, kReady, kReady}));
        clock->advance_ticks(1300);
        link_flush();
    }
}

TEST_F(BlockReceive, ConflictFormAnswersAtOnceAndNeverCounts) {
    // DLE "0" goes out before anything is read; a wrong BCC is refused without a count.
    peer.on(kReady, with_bad_bcc(frame(kTOk))).on(kNak, frame(kTOk)).on(kAck, kEot);
    EXPECT_EQ(accept(), kLinkOk);
    EXPECT_TRUE(peer.finished()) << peer.failure();
    EXPECT_EQ(received(), kTOk);
    std::uint16_t stats[2] = {9, 9};
    link_get_stats(stats);
    EXPECT_EQ(stats[0], 0);
    EXPECT_EQ(stats[1], 0);

    // A missing BCC ends the conflict form at once.
    ScriptedPeer script(device, *clock);
    script.on(kReady, without_bcc(frame(kTOk)));
    EXPECT_EQ(accept(), kLinkTimeout);
    EXPECT_EQ(script.sent(), kReady);
}

TEST_F(BlockReceive, ClosedPortGivesThirteen) {
    link_close();
    EXPECT_EQ(receive(), kLinkNotReady);
    EXPECT_EQ(accept(), kLinkNotReady);
}

}  // namespace
