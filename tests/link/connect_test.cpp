// SPDX-License-Identifier: Apache-2.0
// Connection setup on the in-memory device: the timing values, the modem lines, the line
// format, the interrupt vector and the failures; and closing, which puts the port back.
#include <gtest/gtest.h>

#include "link/errors.h"
#include "link/link.h"
#include "platform/serial_memory.h"
#include "platform/virtual_clock.h"
#include "serial/com.h"
#include "tests/link/link_fixture.h"

namespace {

// Opens and closes links on in-memory serial devices, then compares the device's line format,
// modem lines and sent bytes, and the link's global parameters, with fixed expectations. The
// fixture puts one device behind COM1 and another behind COM2, and a virtual clock times the rate
// search. Opening makes the named port the current one, and closing takes no port argument, so
// each test depends on which port was opened last. Divisors are 115200 over the rate: 9600 gives
// 12 and 1200 gives 96.
constexpr std::uint16_t kDivisor9600 = 12;
constexpr std::uint16_t kDivisor1200 = 96;

// Resets link_params and the current port before each test because they are globals: timing or a
// port number set by one test would otherwise reach the next.
class Connect : public ::testing::Test {
   protected:
    void SetUp() override {
        plat_serial_install(0, &device);
        plat_serial_install(1, &second);
        // What the port had before: 1200 baud 7E1, modem lines off.
        device.format = {kDivisor1200, 7, 'E', 1};
        link_params = LinkParams{};
        link_current_port = 0;
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT can leave its port open. Both ports are checked by
        // number, and the line is restored before com_close, while the port still counts as open.
        for (int port = 0; port < 2; ++port) {
            if (com_ports[port].is_open) {
                com_restore_line(static_cast<std::int16_t>(port));
                com_close(static_cast<std::int16_t>(port));
            }
        }
        // The devices are members of the fixture, so they are taken out here, before their
        // destructors run.
        plat_serial_install(0, nullptr);
        plat_serial_install(1, nullptr);
    }

    ScopedVirtualClock clock;
    MemorySerialDevice device;
    MemorySerialDevice second;
};

TEST_F(Connect, GivenRateOpensQuietlyWithTheDefaultTiming) {
    // Opening sets the timing fields afresh but must keep these two counters, so they start at
    // values that a reset would change.
    link_params.overrun_errors = 3;
    link_params.checksum_errors = 4;
    std::int32_t baud = 9600;
    EXPECT_EQ(link_open("COM1", 0, baud, 'N'), kLinkOk);
    EXPECT_EQ(baud, 9600);
    EXPECT_TRUE(device.sent.empty());
    EXPECT_EQ(device.format.divisor, kDivisor9600);
    EXPECT_EQ(device.format.data_bits, 8);
    EXPECT_EQ(device.format.parity, 'N');
    EXPECT_EQ(device.format.stop_bits, 1);
    EXPECT_TRUE(device.dtr_on);
    EXPECT_TRUE(device.rts_on);
    EXPECT_EQ(link_params.retry_pause_ms, 1000);
    // At 18 ticks to the second, 54 is 3 seconds, 180 is 10 and 18 is 1; the retry pause is in
    // milliseconds instead.
    EXPECT_EQ(link_params.ack_timeout, 54);
    EXPECT_EQ(link_params.block_time_limit, 180);
    EXPECT_EQ(link_params.char_timeout, 18);
    EXPECT_EQ(link_params.conflict_mode, 0);
    EXPECT_EQ(link_params.overrun_errors, 3);
    EXPECT_EQ(link_params.checksum_errors, 4);
    EXPECT_EQ(link_port(), 0);
    EXPECT_EQ(link_rx_empty(), 1);
}

TEST_F(Connect, CloseRestoresWhatThePortHad) {
    std::int32_t baud = 9600;
    ASSERT_EQ(link_open("COM1", 0, baud, 'N'), kLinkOk);
    EXPECT_EQ(link_close(), 0);
    EXPECT_FALSE(com_ports[0].is_open);
    EXPECT_FALSE(device.is_opened());
    EXPECT_EQ(device.format.divisor, kDivisor1200);
    EXPECT_EQ(device.format.data_bits, 7);
    EXPECT_EQ(device.format.parity, 'E');
    EXPECT_FALSE(device.dtr_on);
    EXPECT_FALSE(device.rts_on);
    // With the port closed, a second close reports an error and the receive check returns a status
    // rather than 0 or 1.
    EXPECT_EQ(link_close(), kComNotOpen);
    EXPECT_EQ(link_rx_empty(), kLinkNotReady);
}

TEST_F(Connect, IrqNumbersBecomeVectors) {
    // IRQs 0 to 7 map to 8 + irq and 8 to 15 to 0x70 + (irq - 8), so 10 gives 0x72. An irq of 0
    // selects the port's usual one: COM1 has IRQ 4, hence 0x0C.
    const struct {
        std::int16_t irq;
        std::uint16_t vector;
    } cases[] = {{0, 0x0C}, {3, 0x0B}, {5, 0x0D}, {7, 0x0F}, {10, 0x72}, {15, 0x77}};
    for (const auto& c : cases) {
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", c.irq, baud, 'N'), kLinkOk) << c.irq;
        EXPECT_EQ(com_ports[0].int_vector, c.vector) << c.irq;
        link_close();
    }
}

TEST_F(Connect, PortsThatCannotBeOpened) {
    std::int32_t baud = 9600;
    ASSERT_EQ(link_open("COM2", 0, baud, 'N'), kLinkOk);
    EXPECT_EQ(link_port(), 1);
    // A port that is already open is the one in use.
    EXPECT_EQ(link_open("COM2", 0, baud, 'N'), kLinkOk);
    EXPECT_EQ(link_port(), 1);
    EXPECT_TRUE(com_ports[1].is_open);
    // Names that are no usable port leave the current port alone.
    for (const char* name : {"LPT1", "COM5", "COM0"}) {
        EXPECT_EQ(link_open(name, 0, baud, 'N'), kLinkCannotActivate) << name;
        EXPECT_EQ(link_port(), 1) << name;
    }
    // The failed opens left COM2 current, so this closes COM2, and the open below has to activate
    // the device again.
    link_close();
    second.present = false;
    EXPECT_EQ(link_open("COM2", 0, baud, 'N'), kLinkCannotActivate);
}

TEST_F(Connect, RefusedLineParametersCloseThePort) {
    struct Case {
        std::int32_t baud;
        char parity;
    };
    // The last case pairs rate 0, which asks for a search, with an unknown parity: the result is
    // bad parameters, not a missing response.
    for (Case c : {Case{200000, 'N'}, Case{9600, 'M'}, Case{0, 'X'}}) {
        std::int32_t baud = c.baud;
        EXPECT_EQ(link_open("COM1", 0, baud, c.parity), kLinkBadParameters) << c.baud;
        EXPECT_FALSE(com_ports[0].is_open) << c.baud;
        EXPECT_EQ(device.format.divisor, kDivisor1200) << c.baud;  // put back as found
        EXPECT_FALSE(device.dtr_on) << c.baud;
    }
    EXPECT_EQ(link_open_timed("COM1", -1, 'N', 0, 1, 10, 3, 1), kLinkBadParameters);
    EXPECT_FALSE(com_ports[0].is_open);
}

TEST_F(Connect, DetectionGivesUpAfterTwelveSilentProbes) {
    std::vector<std::uint16_t> probe_divisors;
    // Notes the divisor in force at the moment each ENQ is written, which shows the rate of every
    // probe and their order.
    device.on_write = [&](MemorySerialDevice& d, const std::uint8_t* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (data[i] == kLinkEnq) probe_divisors.push_back(d.format.divisor);
        }
    };
    std::int32_t baud = 0;
    std::uint64_t start = clock->now_ns();
    EXPECT_EQ(link_open("COM1", 0, baud, 'N'), kLinkNoResponse);
    EXPECT_EQ(baud, 0);
    EXPECT_FALSE(com_ports[0].is_open);
    // 115200 / rate for 9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200, 600, 300, 150, 110
    const std::vector<std::uint16_t> expected = {12, 6, 3, 2, 1, 24, 48, 96, 192, 384, 768, 1047};
    EXPECT_EQ(probe_divisors, expected);
    // Two ticks a probe: about 1.3 seconds for the whole search.
    double seconds = static_cast<double>(clock->now_ns() - start) / 1e9;
    EXPECT_NEAR(seconds, 1.3, 0.1);
}

TEST_F(Connect, TimedOpenSetsTheGivenTimingHeldTo16Bits) {
    struct Case {
        std::uint16_t char_s, block_s, ack_s, retry_s;
        std::uint16_t char_t, block_t, ack_t, retry_ms;
    };
    // Seconds become ticks times 18 and the retry pause milliseconds, each capped at 65535. 3640 *
    // 18 = 65520 still fits, while 3641 * 18 = 65538 is capped; likewise 65 gives 65000 but 66
    // would give 66000.
    const Case cases[] = {
        {2, 10, 3, 1, 36, 180, 54, 1000},
        {3640, 0, 1, 65, 65520, 0, 18, 65000},
        {3641, 65535, 4000, 66, 65535, 65535, 65535, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.char_s);
        EXPECT_EQ(link_open_timed("COM1", 19200, 'E', 1, c.char_s, c.block_s, c.ack_s, c.retry_s),
                  kLinkOk);
        EXPECT_EQ(link_params.char_timeout, c.char_t);
        EXPECT_EQ(link_params.block_time_limit, c.block_t);
        EXPECT_EQ(link_params.ack_timeout, c.ack_t);
        EXPECT_EQ(link_params.retry_pause_ms, c.retry_ms);
        EXPECT_EQ(link_params.conflict_mode, 1);
        EXPECT_EQ(device.format.divisor, 6);
        EXPECT_EQ(device.format.parity, 'E');
        EXPECT_TRUE(device.dtr_on && device.rts_on);
        EXPECT_TRUE(device.sent.empty());
        link_close();
    }
}

TEST_F(Connect, DsrFollowsTheModemLine) {
    EXPECT_EQ(link_dsr(), 0);  // not open
    std::int32_t baud = 9600;
    ASSERT_EQ(link_open("COM1", 0, baud, 'N'), kLinkOk);
    EXPECT_EQ(link_dsr(), 1);
    // The new status leaves out the DSR bit while CTS and DCD stay on, so the result must come
    // from DSR alone.
    device.set_modem_status(kPlatCts | kPlatDcd);
    EXPECT_EQ(link_dsr(), 0);
    link_close();
}

}  // namespace
