// SPDX-License-Identifier: Apache-2.0
// Sending under flow control, the line format and the modem lines, on the in-memory device.
#include <fstream>
#include <string>
#include <vector>

#include "platform/line_trace.h"
#include "testkit/scratch_directory.h"
#include "tests/serial/com_fixture.h"

namespace {

using ComSend = ComPortTest;

// Drives the com_* calls against an in-memory device and checks their results, the state left in
// the device and the virtual time spent. Each test opens the port first, since the calls report
// kComNotOpen or 0 on a closed one. A blocked send makes the clock advance from inside the call,
// so whatever is to release it must be scheduled beforehand. The timeout tests measure against 31
// * 18 = 558 ticks, the first tick at which more than thirty whole 18-tick seconds have passed.
constexpr std::uint16_t kThirtyOneSeconds = 31 * 18;

// A baud rate and the 16-bit divisor expected in the device, which is 115200 / baud cut to a whole
// number and then to 16 bits.
struct DivisorCase {
    std::int32_t baud;
    std::uint16_t divisor;
};

TEST_F(ComSend, SetLineProgramsTheTruncatedDivisor) {
    open_port();
    // 115200 / 110 is 1047.27, so 1047 is stored. For 1 baud the quotient 115200 is 0x1C200, which
    // loses its top bit and leaves 0xC200. Baud 0 is accepted and gives divisor 0 rather than a
    // division by zero.
    const DivisorCase cases[] = {{9600, 12}, {115200, 1}, {110, 1047},
                                 {0, 0},     {1, 0xC200}, {50, 2304}};
    for (const DivisorCase& c : cases) {
        ASSERT_EQ(com_set_line(kPort, c.baud, 8, 'N', 1), 0) << c.baud;
        EXPECT_EQ(device.format.divisor, c.divisor) << c.baud;
    }
    std::int32_t baud = -1;
    // Reading back divides again: 115200 / 1047 is 110.03, which truncates to the 110 that was
    // set. Divisor 0 must read back as baud 0.
    com_set_line(kPort, 110, 8, 'N', 1);
    com_get_line(kPort, &baud, nullptr, nullptr, nullptr);
    EXPECT_EQ(baud, 110);
    com_set_line(kPort, 0, 8, 'N', 1);
    com_get_line(kPort, &baud, nullptr, nullptr, nullptr);
    EXPECT_EQ(baud, 0);
}

struct BadLine {
    std::int32_t baud;
    std::int16_t data_bits;
    char parity;
    std::int16_t stop_bits;
};

TEST_F(ComSend, SetLineRejectsEveryBadValueBeforeTouchingTheDevice) {
    open_port();
    // One waiting byte serves as a marker: a successful com_set_line drops received bytes, so its
    // survival shows that the refused calls stopped before that step.
    device.inject({'k'});
    std::size_t settings = device.format_history.size();
    // Each row has a single bad value, so no other check can hide a missing one. 115201 is just
    // above the highest rate, and 9 and 4 data bits lie just outside the accepted 5 to 8.
    const BadLine cases[] = {{115201, 8, 'N', 1}, {-1, 8, 'N', 1},   {9600, 9, 'N', 1},
                             {9600, 4, 'N', 1},   {9600, 8, 'M', 1}, {9600, 8, 'S', 1},
                             {9600, 8, 'N', 3},   {9600, 8, 'N', 0}};
    for (const BadLine& c : cases) {
        EXPECT_EQ(com_set_line(kPort, c.baud, c.data_bits, c.parity, c.stop_bits), kComBadParameter)
            << c.baud << " " << c.data_bits << c.parity << c.stop_bits;
    }
    EXPECT_EQ(device.format_history.size(), settings);
    EXPECT_EQ(com_rx_count(kPort), 1);  // nothing flushed either
}

TEST_F(ComSend, SetLineRefusedByTheDeviceIsOutOfRange) {
    open_port();
    // Here the parameters are valid and the device itself says no. The caller gets the same code
    // as for a bad value, and the received byte must survive because the old settings still apply.
    device.refuse_formats = true;
    device.inject({'k'});
    EXPECT_EQ(com_set_line(kPort, 9600, 8, 'N', 1), kComBadParameter);
    EXPECT_EQ(com_rx_count(kPort), 1);
}

TEST_F(ComSend, GetLineReadsBackWhatSetLineMade) {
    open_port();
    device.inject({'k'});
    // Parity is accepted in lower case but reads back in upper case.
    ASSERT_EQ(com_set_line(kPort, 1200, 7, 'e', 1), 0);
    EXPECT_EQ(com_rx_count(kPort), 0);  // received under the old settings: dropped
    std::int32_t baud = 0;
    std::int16_t data = 0, stop = 0;
    char parity = 0;
    ASSERT_EQ(com_get_line(kPort, &baud, &data, &parity, &stop), 0);
    EXPECT_EQ(baud, 1200);
    EXPECT_EQ(data, 7);
    EXPECT_EQ(parity, 'E');
    EXPECT_EQ(stop, 1);
    // Each output pointer is optional, so a caller may pass null for values it does not want.
    EXPECT_EQ(com_get_line(kPort, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(com_set_line(kPort, 300, 5, 'o', 2), 0);
    com_get_line(kPort, &baud, &data, &parity, &stop);
    EXPECT_EQ(baud, 300);
    EXPECT_EQ(data, 5);
    EXPECT_EQ(parity, 'O');
    EXPECT_EQ(stop, 2);
}

TEST_F(ComSend, ModemLineResults) {
    open_port();
    EXPECT_EQ(com_dtr(kPort, 1), 1);
    EXPECT_TRUE(device.dtr_on);
    // Mode 2 is a query: it returns the present state of the line and leaves it alone, whereas 1
    // and 0 switch it and return the new state.
    EXPECT_EQ(com_dtr(kPort, 2), 1);
    EXPECT_EQ(com_dtr(kPort, 0), 0);
    EXPECT_FALSE(device.dtr_on);
    EXPECT_EQ(com_dtr(kPort, 2), 0);
    EXPECT_EQ(com_rts(kPort, 1), 1);
    EXPECT_TRUE(device.rts_on);
    EXPECT_EQ(com_rts(kPort, 7), 0);  // other modes change nothing
    EXPECT_TRUE(device.rts_on);
    EXPECT_EQ(com_rts(kPort, 2), 1);
    com_close(kPort);
    EXPECT_EQ(com_dtr(kPort, 1), kComNotOpen);
    EXPECT_EQ(com_rts(kPort, 2), kComNotOpen);
}

TEST_F(ComSend, RestoreLinePutsBackWhatOpenSaved) {
    // Must be set before open_port, because opening takes the snapshot that com_restore_line later
    // puts back. Divisor 96 is 115200 / 1200.
    device.format = {96, 7, 'E', 1};  // 1200 7E1
    device.dtr_on = true;
    device.rts_on = false;
    open_port();
    // This and the next two calls change every saved value, so each check after the restore can
    // fail on its own.
    com_set_line(kPort, 9600, 8, 'N', 2);
    com_dtr(kPort, 0);
    com_rts(kPort, 1);
    EXPECT_EQ(com_restore_line(kPort), 1);  // DTR switched back on
    EXPECT_EQ(device.format.divisor, 96);
    EXPECT_EQ(device.format.data_bits, 7);
    EXPECT_EQ(device.format.parity, 'E');
    EXPECT_EQ(device.format.stop_bits, 1);
    EXPECT_TRUE(device.dtr_on);
    EXPECT_FALSE(device.rts_on);
    com_close(kPort);
    EXPECT_EQ(com_restore_line(kPort), kComNotOpen);
}

TEST_F(ComSend, SetFlowRaisesRtsOnlyForRtsCts) {
    open_port();
    // RTS is switched off first so that a mode which raises it can be told from one that leaves it
    // alone.
    com_rts(kPort, 0);
    EXPECT_EQ(com_set_flow(kPort, kComFlowXonXoff), 0);
    EXPECT_FALSE(device.rts_on);
    EXPECT_EQ(com_set_flow(kPort, 0x103), 0);  // only the low byte is stored; 0x103 is not 3
    EXPECT_EQ(block().flow_mode, 3);
    EXPECT_FALSE(device.rts_on);
    EXPECT_EQ(com_set_flow(kPort, kComFlowRtsCts), 0);
    EXPECT_TRUE(device.rts_on);
    // Turning flow control off does not lower RTS again.
    EXPECT_EQ(com_set_flow(kPort, kComFlowNone), 0);
    EXPECT_TRUE(device.rts_on);
}

TEST_F(ComSend, CtsWaitEndsAfterThirtySecondsAndSendsAnyway) {
    open_port();
    com_set_flow(kPort, kComFlowRtsCts);
    // DSR and DCD are on to show that they do not stand in for CTS.
    device.set_modem_status(kPlatDsr | kPlatDcd);
    // CTS returns after 40 seconds, well past the 31-second limit, so a send that wrongly waited
    // for it would still end and fail the upper bound below.
    clock->schedule_after_ms(40000, [this] { device.set_modem_status(kPlatCts); });
    std::uint16_t start = clock->ticks();
    EXPECT_EQ(com_put_byte(kPort, 'x'), 0);
    // One tick of slack is allowed for noticing the end of a CTS wait, while the XON waits below
    // must match exactly.
    EXPECT_GE(elapsed_since(start), kThirtyOneSeconds);
    EXPECT_LE(elapsed_since(start), kThirtyOneSeconds + 1);
    EXPECT_EQ(device.sent, std::vector<std::uint8_t>{'x'});
}

TEST_F(ComSend, CtsComingOnEndsTheWaitWithinATick) {
    open_port();
    com_set_flow(kPort, kComFlowRtsCts);
    device.set_modem_status(0);
    clock->schedule_after_ticks(40, [this] { device.set_modem_status(kPlatCts); });
    std::uint16_t start = clock->ticks();
    EXPECT_EQ(com_put_byte(kPort, 'x'), 0);
    EXPECT_GE(elapsed_since(start), 40);
    EXPECT_LE(elapsed_since(start), 41);
}

TEST_F(ComSend, XonWaitGivesUpAfterThirtySecondsAndClearsTheHold) {
    open_port();
    com_set_flow(kPort, kComFlowXonXoff);
    device.inject({kComXoff});
    std::uint16_t start = clock->ticks();
    EXPECT_EQ(com_put_byte(kPort, 'y'), 0);
    EXPECT_EQ(elapsed_since(start), kThirtyOneSeconds);
    // The hold is dropped on timeout; left set, it would make the next byte wait all over again.
    EXPECT_EQ(block().tx_held, 0);
    EXPECT_EQ(device.sent, std::vector<std::uint8_t>{'y'});
}

TEST_F(ComSend, XonEndsTheWaitWhenItArrives) {
    open_port();
    com_set_flow(kPort, kComFlowXonXoffAnyByte);
    device.inject({kComXoff});
    clock->schedule_after_ticks(55, [this] { device.inject({'q'}); });  // any byte releases
    std::uint16_t start = clock->ticks();
    EXPECT_EQ(com_put_byte(kPort, 'y'), 0);
    EXPECT_EQ(elapsed_since(start), 55);
    // The releasing byte is used up as a signal and is not queued for the reader, and neither is
    // the XOFF.
    EXPECT_EQ(com_rx_count(kPort), 0);
}

TEST_F(ComSend, ModeFourWithCtsOffWaitsOnlyForCtsAndKeepsTheHold) {
    open_port();
    com_set_flow(kPort, kComFlowCtsAndXonXoff);
    // Both obstacles are present at once: a hold from XOFF and CTS off. The byte leaves as soon as
    // CTS returns at tick 100, with no XON, and tx_held stays 1.
    device.inject({kComXoff});
    device.set_modem_status(0);
    clock->schedule_after_ticks(100, [this] { device.set_modem_status(kPlatCts); });
    std::uint16_t start = clock->ticks();
    EXPECT_EQ(com_put_byte(kPort, 'z'), 0);
    EXPECT_LE(elapsed_since(start), 101);
    EXPECT_EQ(block().tx_held, 1);
    EXPECT_EQ(device.sent, std::vector<std::uint8_t>{'z'});
}

TEST_F(ComSend, GoneDeviceNeitherWaitsNorHangs) {
    open_port();
    com_set_flow(kPort, kComFlowCtsAndXonXoff);
    // With CTS off, a working device would make this send wait; a gone one must fail before any
    // tick passes.
    device.set_modem_status(0);
    device.gone = true;
    std::uint16_t start = clock->ticks();
    EXPECT_EQ(com_put_byte(kPort, 'z'), kComNotOpen);
    EXPECT_EQ(elapsed_since(start), 0);
    EXPECT_TRUE(device.sent.empty());
    EXPECT_EQ(com_tx_ready(kPort), 0);
}

TEST_F(ComSend, MultiByteSenders) {
    open_port();
    // The leading zero shows that com_write goes by the count and not by a terminator.
    const std::uint8_t data[] = {0, 1, 0xFF};
    EXPECT_EQ(com_write(kPort, data, 3), 3);
    EXPECT_EQ(com_put_string(kPort, "ab"), 2);
    EXPECT_EQ(com_printf(kPort, "%s", std::string(255, 'p').c_str()), 255);
    EXPECT_EQ(com_printf(kPort, "%s", std::string(300, 'q').c_str()), 255);  // cut, not overrun
    EXPECT_EQ(device.sent.size(), 3u + 2u + 255u + 255u);
    com_close(kPort);
    EXPECT_EQ(com_put_byte(kPort, 1), kComNotOpen);
    EXPECT_EQ(com_write(kPort, data, 3), kComNotOpen);
    // After closing, the string senders return 0, a count of bytes sent, while com_put_byte and
    // com_write return kComNotOpen.
    EXPECT_EQ(com_put_string(kPort, "ab"), 0);
    EXPECT_EQ(com_printf(kPort, "x"), 0);
}

TEST_F(ComSend, BreakAndStatusReads) {
    open_port();
    std::uint16_t start = clock->ticks();
    EXPECT_EQ(com_send_break(kPort), 0);
    // The call itself blocks for 9 ticks, half of an 18-tick second, and has ended the break by
    // the time it returns.
    EXPECT_EQ(elapsed_since(start), 9);
    EXPECT_EQ(device.break_count, 1);
    EXPECT_FALSE(device.break_on);
    EXPECT_EQ(com_break_on(kPort), 0);
    EXPECT_TRUE(device.break_on);
    com_set_line(kPort, 9600, 8, 'N', 1);  // a new line format ends the break
    EXPECT_FALSE(device.break_on);

    device.set_modem_status(kPlatCts | kPlatRi);
    // The status readers return the masked register bit, not 1, so callers should test for
    // nonzero.
    EXPECT_EQ(com_cts(kPort), 0x10);
    EXPECT_EQ(com_dsr(kPort), 0);
    EXPECT_EQ(com_ri(kPort), 0x40);
    EXPECT_EQ(com_dcd(kPort), 0);
    EXPECT_EQ(com_tx_ready(kPort), 0x20);
    EXPECT_EQ(com_rx_ready(kPort), 0);
    EXPECT_EQ(com_loopback(kPort), 0);
    EXPECT_EQ(com_bios_status(0), 0);

    EXPECT_EQ(com_overrun(kPort), 0);
    device.set_overrun();
    // Reading the overrun flag clears it, so the second read gives 0.
    EXPECT_EQ(com_overrun(kPort), 0x02);
    EXPECT_EQ(com_overrun(kPort), 0);

    com_close(kPort);
    EXPECT_EQ(com_send_break(kPort), kComNotOpen);
    EXPECT_EQ(com_break_on(kPort), kComNotOpen);
    EXPECT_EQ(com_cts(kPort), kComNotOpen);
}

// A byte is traced before it is handed to the device: a control that answers while the write
// is still under way (here from inside it) is traced after the byte that caused the answer.
TEST_F(ComSend, TraceKeepsTheOrderOfTheLine) {
    ScratchDirectory scratch("com_trace");
    const std::string trace = (scratch / "trace").string();
    int error = 0;
    ASSERT_TRUE(plat_trace_open(trace.c_str(), &error)) << error;
    open_port();
    // Answers from inside the write, the earliest moment a reply can come. Tracing after the write
    // instead of before it would put the reply first in the file.
    device.on_write = [](MemorySerialDevice& d, const std::uint8_t* data, std::size_t count) {
        if (count > 0 && data[0] == 0x05) d.inject({0x10, 0x30});
    };
    const std::uint8_t enq_block[] = {0x05, 0x02};
    EXPECT_EQ(com_put_byte(kPort, 0x05), 0);
    EXPECT_EQ(com_write(kPort, enq_block, sizeof enq_block), 2);
    // The trace is closed before it is read back, so the file is complete.
    plat_trace_close();
    device.on_write = nullptr;

    std::ifstream in(trace);
    std::vector<std::string> lines;
    // Cuts the first 11 characters, which come before the direction mark. A line shorter than that
    // would make substr throw.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(11));
    EXPECT_EQ(lines, (std::vector<std::string>{"PC>CTL 05", "CTL>PC 10 30", "PC>CTL 05 02",
                                               "CTL>PC 10 30"}));
}

}  // namespace
