// SPDX-License-Identifier: Apache-2.0
// The receive handler, the ring and flow control towards the peer, on the in-memory device.
#include <cstring>

#include "tests/serial/com_fixture.h"

namespace {

using ComReceive = ComPortTest;

// One slot of the 4096 stays free, because with all of them in use a full ring would have equal
// head and tail indices, just like an empty one.
TEST_F(ComReceive, RingHoldsOneLessThanItsSizeAndDropsTheRest) {
    open_port();
    for (int i = 0; i < 4095; ++i) {
        // 251 does not divide 256 or 4096, so bytes shifted by a block of such a size would not
        // match the pattern.
        std::uint8_t b = static_cast<std::uint8_t>(i % 251);
        device.inject(&b, 1);
    }
    // The newest byte is the one dropped. The last byte read below must be 4094 % 251 = 78, not
    // 0xEE.
    receive(1, 0xEE);
    EXPECT_EQ(com_rx_count(kPort), 4095);
    for (int i = 0; i < 4095; ++i) {
        std::uint8_t byte = 0;
        ASSERT_EQ(com_get_byte(kPort, byte, 0), 1);
        ASSERT_EQ(byte, i % 251) << "at " << i;
    }
    EXPECT_EQ(com_rx_empty(kPort), 1);
}

TEST_F(ComReceive, XonXoffModeHoldsThePeerOnceAtTheHighMarkAndReleasesOnceBelowTheLow) {
    open_port();
    ASSERT_EQ(com_set_flow(kPort, kComFlowXonXoff), 0);
    receive(3276);
    EXPECT_TRUE(device.sent.empty());
    receive(1);  // the fill is now 3277
    EXPECT_EQ(device.sent, std::vector<std::uint8_t>{kComXoff});
    // This flag remembers that the peer has been told to stop. It keeps the next 500 bytes, which
    // also arrive above the mark, from sending an XOFF each.
    EXPECT_EQ(block().rx_throttled, 1);
    receive(500);
    EXPECT_EQ(sent_count(kComXoff), 1u);
    // 3276 + 1 + 500, the highest fill so far.
    EXPECT_EQ(block().rx_peak, 3777);

    take(3777 - 819);  // the fill is 819: not yet below the low mark
    EXPECT_EQ(sent_count(kComXon), 0u);
    take(1);
    EXPECT_EQ(device.sent, (std::vector<std::uint8_t>{kComXoff, kComXon}));
    EXPECT_EQ(block().rx_throttled, 0);
    // Empties the ring. The flag is already clear, so reading further below the low mark sends no
    // second XON.
    take(818);
    EXPECT_EQ(device.sent.size(), 2u);
}

TEST_F(ComReceive, RtsCtsModeDropsAndRaisesRts) {
    open_port();
    ASSERT_EQ(com_set_flow(kPort, kComFlowRtsCts), 0);
    EXPECT_TRUE(device.rts_on);
    // If the handler acted on these bytes and did not store them, the fill would never pass the
    // mark and RTS would stay up.
    receive(3277, kComXoff);  // XON and XOFF are data in this mode
    EXPECT_FALSE(device.rts_on);
    EXPECT_TRUE(device.sent.empty());
    EXPECT_EQ(com_peek(kPort), kComXoff);
    // Leaves 818 bytes, the first fill below the low mark of 819.
    take(3277 - 818);
    EXPECT_TRUE(device.rts_on);
    EXPECT_TRUE(device.sent.empty());
}

// The peer was stopped by an XOFF, and switching flow control off does not make the port forget
// that. The XON must still go out once the ring drains, or the peer would wait for it for good.
TEST_F(ComReceive, ReleaseHappensInWhateverModeIsSetThen) {
    open_port();
    com_set_flow(kPort, kComFlowXonXoff);
    receive(3277);
    com_set_flow(kPort, kComFlowNone);
    take(3277 - 818);
    EXPECT_EQ(device.sent, (std::vector<std::uint8_t>{kComXoff, kComXon}));
}

TEST_F(ComReceive, FlushKeepsTheFlowFlags) {
    open_port();
    com_set_flow(kPort, kComFlowXonXoff);
    receive(3277);
    device.inject({kComXoff});
    ASSERT_EQ(com_flush_rx(kPort), 0);
    EXPECT_EQ(com_rx_count(kPort), 0);
    // The two flags face opposite ways: tx_held means the peer's XOFF has stopped our sending,
    // rx_throttled means we have stopped the peer. A flush drops bytes but changes neither.
    EXPECT_EQ(block().tx_held, 1);
    EXPECT_EQ(block().rx_throttled, 1);
    // The peer stays held until a byte is taken below the low mark.
    receive(1);
    // The flush emptied the ring without sending an XON, because the release is tied to taking a
    // byte. One byte in and out again is enough to trigger it.
    take(1);
    EXPECT_EQ(sent_count(kComXon), 1u);
}

// received is delivered in one call, stored is what can be read back afterwards, and tx_held is
// the state at the end. name becomes part of the test's name, so it may hold only letters, digits
// and underscores.
struct FlowCase {
    const char* name;
    std::uint8_t mode;
    std::vector<std::uint8_t> received;
    std::vector<std::uint8_t> stored;
    std::uint8_t tx_held;
};

class ComFlowCharacters : public ComPortTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(ComFlowCharacters, StoreAndHold) {
    const FlowCase& c = GetParam();
    open_port();
    // Must follow the open, which sets the mode back to 0.
    com_set_flow(kPort, c.mode);
    device.inject(c.received.data(), c.received.size());
    std::vector<std::uint8_t> stored;
    std::uint8_t byte = 0;
    while (com_get_byte(kPort, byte, 0) == 1) stored.push_back(byte);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(block().tx_held, c.tx_held);
    // The highest fill is not tracked without flow control, even though bytes were stored.
    if (c.mode == kComFlowNone) {
        EXPECT_EQ(block().rx_peak, 0);
    }
}

// In mode 4 an XOFF that directly follows this byte is data.
constexpr std::uint8_t kEsc = 0x17;

// Mode 1 acts on XOFF and XON and stores neither. In mode 2 whatever byte comes during a hold ends
// it and is swallowed, so of two 'A's one is stored, while an XON with no hold is data. In mode 4
// the byte before an XOFF decides: after the escape it is stored, but a second XOFF follows an
// XOFF, not the escape, and so it holds. Modes 0, 3 and 9 store both characters.
INSTANTIATE_TEST_SUITE_P(
    Modes, ComFlowCharacters,
    ::testing::Values(
        FlowCase{"NoneStoresBoth", 0, {kComXon, kComXoff, 'x'}, {kComXon, kComXoff, 'x'}, 0},
        FlowCase{"XoffHoldsUnstored", 1, {'a', kComXoff, 'b'}, {'a', 'b'}, 1},
        FlowCase{"XonReleasesUnstored", 1, {kComXoff, 'a', kComXon}, {'a'}, 0},
        FlowCase{"AnyByteReleases", 2, {kComXoff, 'A', 'A'}, {'A'}, 0},
        FlowCase{"AnyByteXonIsData", 2, {kComXon}, {kComXon}, 0},
        FlowCase{"AnyByteXonReleases", 2, {kComXoff, kComXon, kComXon}, {kComXon}, 0},
        FlowCase{"EscapedXoffIsData", 4, {kEsc, kComXoff}, {kEsc, kComXoff}, 0},
        FlowCase{"SecondXoffHolds", 4, {kEsc, kComXoff, kComXoff}, {kEsc, kComXoff}, 1},
        FlowCase{"PlainXoffHolds", 4, {'a', kComXoff}, {'a'}, 1},
        FlowCase{"RtsCtsStoresBoth", 3, {kComXoff, kComXon}, {kComXoff, kComXon}, 0},
        FlowCase{"ModeAboveFourStores", 9, {kComXoff, kComXon}, {kComXoff, kComXon}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown mode stores incoming XON and XOFF as data, yet still stops and releases the peer with
// them.
TEST_F(ComReceive, ModeAboveFourThrottlesWithXoffAndXon) {
    open_port();
    com_set_flow(kPort, 9);
    receive(3277);
    take(3277 - 818);
    EXPECT_EQ(device.sent, (std::vector<std::uint8_t>{kComXoff, kComXon}));
}

// A timeout of 0 returns without waiting. On failure the byte is set to 0, which the 0x55 put in
// beforehand makes visible.
TEST_F(ComReceive, GetByteTimesOutOnTheVirtualClock) {
    open_port();
    std::uint8_t byte = 0x55;
    std::uint16_t start = clock->ticks();
    EXPECT_EQ(com_get_byte(kPort, byte, 0), 0);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(elapsed_since(start), 0);

    byte = 0x55;
    EXPECT_EQ(com_get_byte(kPort, byte, 18), 0);
    EXPECT_EQ(byte, 0);
    // Measured from the same start, since the first call took no time.
    EXPECT_EQ(elapsed_since(start), 18);
}

// The wait itself moves the virtual clock on, which runs the scheduled delivery at tick 5. The
// call must return then and not use up its 18 ticks.
TEST_F(ComReceive, GetByteWakesForAByteThatArrivesDuringTheWait) {
    open_port();
    clock->schedule_after_ticks(5, [this] { device.inject({'Z'}); });
    std::uint16_t start = clock->ticks();
    std::uint8_t byte = 0;
    EXPECT_EQ(com_get_byte(kPort, byte, 18), 1);
    EXPECT_EQ(byte, 'Z');
    EXPECT_EQ(elapsed_since(start), 5);
}

// The callback runs inside com_put_byte, so the reply is already in the ring when that returns and
// com_read finds it without waiting.
TEST_F(ComReceive, ScriptedPeerAnswersInsideTheWrite) {
    open_port();
    device.on_write = [](MemorySerialDevice& d, const std::uint8_t* data, std::size_t n) {
        if (n == 1 && data[0] == 0x05) d.inject({0x10, '0'});
    };
    ASSERT_EQ(com_put_byte(kPort, 0x05), 0);
    std::uint8_t reply[2] = {};
    EXPECT_EQ(com_read(kPort, reply, 2), 2);
    EXPECT_EQ(reply[0], 0x10);
    EXPECT_EQ(reply[1], '0');
}

// The answer arrives while the port is still sending, so the receive handler is entered again on
// the same thread. If the port's lock were held across the write, that second entry would block on
// it forever.
TEST_F(ComReceive, PeerThatAnswersFlowCharactersDoesNotDeadlock) {
    open_port();
    com_set_flow(kPort, kComFlowXonXoff);
    // A peer that sends one more byte for every XOFF and XON it gets.
    device.on_write = [](MemorySerialDevice& d, const std::uint8_t* data, std::size_t n) {
        if (n == 1 && (data[0] == kComXoff || data[0] == kComXon)) d.inject({'!'});
    };
    // Byte 3277 triggers the XOFF and the answer makes 3278. Since the peer is already marked as
    // held, the answer does not cause another XOFF.
    receive(3277);
    EXPECT_EQ(com_rx_count(kPort), 3278);
    take(3278 - 818);
    EXPECT_EQ(device.sent, (std::vector<std::uint8_t>{kComXoff, kComXon}));
    // The reads left 818, and the answer to the XON adds one.
    EXPECT_EQ(com_rx_count(kPort), 819);
}

TEST_F(ComReceive, ReadUntilCountsTheTerminatorOnlyWhenItCame) {
    open_port();
    // One more than the limit of 10, because the terminator is written after the data even when it
    // did not arrive or the limit was reached: the last call below is limited to 2 but fills 3
    // bytes.
    std::uint8_t buffer[11];
    std::memset(buffer, 0xAA, sizeof buffer);
    device.inject({'A', 'B', '\n', 'C'});
    EXPECT_EQ(com_read_until(kPort, buffer, 10, '\n'), 3);
    EXPECT_EQ(0, std::memcmp(buffer, "AB\n", 3));
    // Drops the 'C' left behind the terminator, which would otherwise start the next read.
    com_flush_rx(kPort);

    // Without a new fill, the "AB\n" from the first call would still be here and the comparison
    // below would pass whatever the second call wrote.
    std::memset(buffer, 0xAA, sizeof buffer);
    device.inject({'A', 'B'});
    std::uint16_t start = clock->ticks();
    EXPECT_EQ(com_read_until(kPort, buffer, 10, '\n'), 2);
    EXPECT_EQ(0, std::memcmp(buffer, "AB\n", 3));
    EXPECT_EQ(elapsed_since(start), 18);  // one rx_timeout for the byte that did not come

    device.inject({'1', '2', '3'});
    EXPECT_EQ(com_read_until(kPort, buffer, 2, '\n'), 2);
    EXPECT_EQ(0, std::memcmp(buffer, "12\n", 3));
}

TEST_F(ComReceive, ReadersOnAClosedPort) {
    std::uint8_t byte = 7;
    std::uint8_t buffer[4];
    EXPECT_EQ(com_get_byte(kPort, byte, 5), kComNotOpen);
    EXPECT_EQ(com_read(kPort, buffer, 3), kComNotOpen);
    EXPECT_EQ(com_read_until(kPort, buffer, 3, 0), kComNotOpen);
    EXPECT_EQ(com_read_byte(kPort), kComNotOpen);
    EXPECT_EQ(com_peek(kPort), kComNotOpen);
    // The one reader that reports a closed port as plain 0, so a count of 0 does not tell closed
    // from empty; com_rx_empty does.
    EXPECT_EQ(com_rx_count(kPort), 0);
    EXPECT_EQ(com_rx_empty(kPort), kComNotOpen);
    EXPECT_EQ(com_flush_rx(kPort), kComNotOpen);
    EXPECT_EQ(com_set_rx_size(kPort, 100), kComNotOpen);
    EXPECT_EQ(com_set_rx_timeout(kPort, 10), kComNotOpen);
}

TEST_F(ComReceive, ReadByteAndPeek) {
    open_port();
    EXPECT_EQ(com_peek(kPort), kComNoByte);
    // The two values easiest to lose: 0xFF must come back as 255 and 0x00 as a real byte, both
    // distinct from kComNoByte. The peek leaves its byte in the ring.
    device.inject({0xFF, 0x00});
    EXPECT_EQ(com_peek(kPort), 0xFF);
    EXPECT_EQ(com_read_byte(kPort), 0xFF);
    EXPECT_EQ(com_read_byte(kPort), 0x00);
    EXPECT_EQ(com_read_byte(kPort), kComNoByte);
}

TEST_F(ComReceive, RxTimeoutLimit) {
    open_port();
    // 10800 is the largest timeout accepted. A refused value changes nothing, and a successful
    // call returns the previous setting: 18, then 36.
    EXPECT_EQ(com_set_rx_timeout(kPort, 10801), kComBadParameter);
    EXPECT_EQ(block().rx_timeout, 18);
    EXPECT_EQ(com_set_rx_timeout(kPort, 36), 18);
    EXPECT_EQ(com_set_rx_timeout(kPort, 10800), 36);
}

// A resize puts the marks at three quarters and one quarter of the new size, not at the fifths a
// fresh port has. Growing keeps the content; shrinking discards it, even though these 10 bytes
// would have fitted.
TEST_F(ComReceive, ResizeSetsQuarterMarksAndShrinkingDropsContent) {
    open_port();
    EXPECT_EQ(block().rx_high, 3276);
    EXPECT_EQ(block().rx_low, 819);
    receive(10);
    ASSERT_EQ(com_set_rx_size(kPort, 8000), 0);
    EXPECT_EQ(block().rx_high, 6000);
    EXPECT_EQ(block().rx_low, 2000);
    EXPECT_EQ(com_rx_count(kPort), 10);
    ASSERT_EQ(com_set_rx_size(kPort, 2000), 0);
    EXPECT_EQ(com_rx_count(kPort), 0);
    EXPECT_EQ(block().rx_high, 1500);
    // Large sizes keep their marks: no 16-bit overflow of size * 3.
    ASSERT_EQ(com_set_rx_size(kPort, 40000), 0);
    EXPECT_EQ(block().rx_high, 30000);
}

TEST_F(ComReceive, GrowingAWrappedRingKeepsTheOrder) {
    open_port();
    // Move the indices near the end, then let the content wrap round it.
    receive(4000);
    take(4000);
    // From slot 4000, 96 of these bytes fill the ring to its end and the other 104 go to its
    // start. A plain copy of the old buffer would leave the two parts apart in the larger ring.
    for (int i = 0; i < 200; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(i);
        device.inject(&b, 1);
    }
    ASSERT_LT(block().rx_head, block().rx_tail);  // wrapped
    ASSERT_EQ(com_set_rx_size(kPort, 5000), 0);
    for (int i = 0; i < 200; ++i) {
        std::uint8_t byte = 0;
        ASSERT_EQ(com_get_byte(kPort, byte, 0), 1);
        ASSERT_EQ(byte, i);
    }
    // Almost fills the new ring of 5000, to show that the indices run correctly over the larger
    // size.
    receive(4990);
    EXPECT_EQ(com_rx_count(kPort), 4990);
}

TEST_F(ComReceive, WithoutABufferBytesAreDroppedAndCloseStillWorks) {
    open_port();
    com_set_flow(kPort, kComFlowXonXoff);
    receive(5);
    // Size 0 leaves the port open without a buffer. Readers then see an empty ring and not an
    // error, and waits run to their timeout.
    EXPECT_EQ(com_set_rx_size(kPort, 0), kComNoMemory);
    EXPECT_EQ(block().rx_size, 0);
    EXPECT_EQ(block().rx_buf, nullptr);
    receive(3);
    EXPECT_EQ(com_rx_count(kPort), 0);
    EXPECT_EQ(com_rx_empty(kPort), 1);
    EXPECT_EQ(com_peek(kPort), kComNoByte);
    std::uint8_t byte = 1;
    EXPECT_EQ(com_get_byte(kPort, byte, 2), 0);
    // Flow control is on, but dropped bytes must not count as a ring past its high mark and send
    // an XOFF.
    EXPECT_TRUE(device.sent.empty());
    EXPECT_EQ(com_close(kPort), 0);
    EXPECT_FALSE(device.receiving());
}

TEST_F(ComReceive, LastReceivedByteIsSharedByAllPorts) {
    MemorySerialDevice second;
    second.format = {12, 8, 'N', 1};
    // Takes the place of the fixture's shared device, so that the two ports have separate lines.
    // It must be installed before COM2 is opened.
    plat_serial_install(1, &second);
    open_port();
    ASSERT_EQ(com_open("COM2", 0), 1);
    com_set_flow(kPort, kComFlowCtsAndXonXoff);
    com_set_flow(1, kComFlowCtsAndXonXoff);
    second.inject({kEsc});
    // The escape came in on the other port, yet it makes this port's XOFF data.
    device.inject({kComXoff});
    EXPECT_EQ(com_rx_count(kPort), 1);
    EXPECT_EQ(block().tx_held, 0);
    // Closed here because second is destroyed at the end of this body, before TearDown closes the
    // ports.
    EXPECT_EQ(com_close(1), 0);
}

}  // namespace
