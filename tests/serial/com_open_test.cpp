// SPDX-License-Identifier: Apache-2.0
// Opening and closing ports over the in-memory device: names, presence test, saved settings.
#include "platform/com_ports.h"
#include "tests/serial/com_fixture.h"

namespace {

using ComOpen = ComPortTest;

// result is what com_open returns: a port index counted from 0, or a negative code.
struct NameCase {
    const char* name;
    std::int16_t result;
};

TEST_F(ComOpen, NamesGiveTheirPortIndexOrResult) {
    // The digits are read as a number, so leading zeros do not matter, and text after a colon or
    // comma is ignored. Numbers 1 to 4 give index 0 to 3. Of the higher ones tried, 5, 10 and 68
    // give -7, while 69 gives -2 like 0 and names without a number; the letter in COMA counts with
    // the -7 group.
    const NameCase cases[] = {{"COM1", 0},      {"com2", 1},   {"Com2", 1},    {"COM2:", 1},
                              {"COM2,9600", 1}, {"COM01", 0},  {"COM04", 3},   {"cOm4", 3},
                              {"COM5", -7},     {"COM10", -7}, {"COM68", -7},  {"COMA", -7},
                              {"COM69", -2},    {"COM0", -2},  {"COM", -2},    {"LPT1", -2},
                              {"", -2},         {"CO", -2},    {"COM\xff", -2}};
    for (const NameCase& c : cases) {
        std::int16_t result = com_open(c.name, 0);
        EXPECT_EQ(result, c.result) << c.name;
        if (result >= 0) {
            // Several names mean the same port, so each one opened must be closed before the next
            // or com_open would answer kComAlreadyOpen.
            EXPECT_EQ(com_close(result), 0);
        }
    }
    // The fixture installs this one device on each port, so the two counts cover the opens of all
    // four.
    EXPECT_EQ(device.open_count, device.close_count);
}

TEST_F(ComOpen, OpenSetsTheBlockAndStartsReception) {
    // Stale values, so that the checks after the open prove it resets these fields and does not
    // just find them at their defaults.
    block().rx_timeout = 99;
    block().flow_mode = 2;
    block().tx_held = 1;
    ASSERT_EQ(com_open("com1,extra", 0), 0);
    // The name is stored in upper case and cut to 7 characters.
    EXPECT_STREQ(block().name, "COM1,EX");
    EXPECT_EQ(block().rx_timeout, 18);
    EXPECT_EQ(block().flow_mode, 0);
    EXPECT_EQ(block().tx_held, 0);
    EXPECT_EQ(block().rx_size, 4096);
    // The marks of a fresh port are four fifths and one fifth of 4096, rounded down: 3276.8 and
    // 819.2. com_set_rx_size uses other fractions.
    EXPECT_EQ(block().rx_high, 3276);
    EXPECT_EQ(block().rx_low, 819);
    EXPECT_EQ(block().io_base, 0x3F8);
    EXPECT_EQ(block().int_vector, 0x0C);
    EXPECT_EQ(block().priority_raised, 1);
    EXPECT_TRUE(device.receiving());
    EXPECT_EQ(com_rx_count(kPort), 0);

    // The refusal must leave the running port alone: it stays open and the device is not opened a
    // second time.
    EXPECT_EQ(com_open("COM1", 0), kComAlreadyOpen);
    EXPECT_EQ(block().is_open, 1);
    EXPECT_EQ(device.open_count, 1);

    EXPECT_EQ(com_close(kPort), 0);
    EXPECT_FALSE(device.receiving());
    EXPECT_FALSE(device.is_opened());
    EXPECT_EQ(block().rx_buf, nullptr);
    EXPECT_EQ(com_close(kPort), kComNotOpen);
}

// A vector argument of 0 asks for the default, any other value is taken as given. The default for
// COM3 is not fixed: it is 0x0C at first and 0x0B once the base word is 0x3220.
TEST_F(ComOpen, VectorsDefaultPerPortOrAsGiven) {
    ASSERT_EQ(com_open("COM2", 0), 1);
    EXPECT_EQ(com_ports[1].int_vector, 0x0B);
    ASSERT_EQ(com_open("COM3", 0), 2);
    EXPECT_EQ(com_ports[2].int_vector, 0x0C);
    ASSERT_EQ(com_open("COM4", 0x72), 3);
    EXPECT_EQ(com_ports[3].int_vector, 0x72);
    // The port has to be closed first, because the new base word is picked up by an open and a
    // second open of an open port is refused.
    com_close(2);
    plat_set_com_base_word(2, 0x3220);
    ASSERT_EQ(com_open("COM3", 0), 2);
    EXPECT_EQ(com_ports[2].io_base, 0x3220);
    EXPECT_EQ(com_ports[2].int_vector, 0x0B);
    // This word is not part of the fixture and TearDown does not reset it, so it would carry over
    // into later tests.
    plat_set_com_base_word(2, 0);
}

TEST_F(ComOpen, KeepsTheSettingsItFound) {
    device.format = {96, 7, 'E', 1};  // 1200 7E1
    device.dtr_on = true;
    open_port();
    EXPECT_EQ(block().saved_baud, 1200);
    EXPECT_EQ(block().saved_data_bits, 7);
    EXPECT_EQ(block().saved_parity, 'E');
    EXPECT_EQ(block().saved_stop_bits, 1);
    EXPECT_EQ(block().saved_dtr, 1);
    EXPECT_EQ(block().saved_rts, 0);
    // Opening sets the line twice: to the test rate, then back to what was found. Divisors count
    // down from 115200, so 6 is 19200 baud and 96 is 1200.
    ASSERT_EQ(device.format_history.size(), 2u);
    EXPECT_EQ(device.format_history[0].divisor, 6);  // the 19200-baud presence test
    EXPECT_EQ(device.format.divisor, 96);
    EXPECT_EQ(device.format.data_bits, 7);
    EXPECT_EQ(device.format.parity, 'E');
}

TEST_F(ComOpen, UnusableFoundSettingsBecome2400EightNOne) {
    // The third entry is a divisor, not a rate: 115200 / 2400 is 48 baud. The fallback is the
    // mirror image, divisor 48 for 2400 baud.
    const PlatLineFormat found[] = {{96, 6, 'N', 1},
                                    {96, 5, 'E', 2},
                                    {2400, 8, 'N', 1},
                                    {0, 8, 'N', 1}};  // 6 bits, 5 bits, 48 baud, 0 baud
    for (const PlatLineFormat& f : found) {
        // Set again on each pass, since the previous open left the device at the fallback format.
        device.format = f;
        open_port();
        EXPECT_EQ(device.format.divisor, 48) << f.divisor << " " << int{f.data_bits};
        EXPECT_EQ(device.format.data_bits, 8);
        EXPECT_EQ(device.format.parity, 'N');
        EXPECT_EQ(device.format.stop_bits, 1);
        com_close(kPort);
    }
}

// Three separate ways to fail: the device is absent, it does not read back the test rate, or it
// refuses to be set at all. After each one the port must not be left half open.
TEST_F(ComOpen, PresenceTestFailures) {
    device.present = false;
    EXPECT_EQ(com_open("COM1", 0), kComNoPort);
    EXPECT_EQ(block().is_open, 0);

    device.present = true;
    device.reads_back_19200 = false;
    EXPECT_EQ(com_open("COM1", 0), kComNoPort);
    EXPECT_EQ(block().is_open, 0);
    EXPECT_FALSE(device.is_opened());  // the device was given back
    EXPECT_FALSE(device.receiving());

    device.reads_back_19200 = true;
    device.format = {12, 8, 'N', 1};
    device.refuse_formats = true;  // cannot even be set to 19200
    EXPECT_EQ(com_open("COM1", 0), kComNoPort);
    EXPECT_FALSE(device.is_opened());
}

// Neither the two bytes left unread at close nor the one that came while the port was closed may
// appear after the second open.
TEST_F(ComOpen, ReceptionStartsEmptyAndStopsAtClose) {
    open_port();
    device.inject({'a', 'b'});
    EXPECT_EQ(com_rx_count(kPort), 2);
    com_close(kPort);
    device.inject({'c'});  // nobody listens: dropped, no crash
    open_port();
    EXPECT_EQ(com_rx_count(kPort), 0);
}

// The host has no mouse driver on its serial lines, so every COM name is free of a mouse; what
// the check decides itself is which names are COM names at all, without reading past a short
// one.
TEST_F(ComOpen, MouseCheckTellsComNamesFromOthers) {
    struct Case {
        const char* name;
        std::int16_t result;
    };
    // Just the first three letters decide, in either case, so "COM" and "com9" pass here although
    // com_open rejects a bare "COM". "XCOM1" shows that they must come first.
    const Case cases[] = {
        {"COM1", 0},      {"cOm2", 0},           {"com9", 0},
        {"COM", 0},       {"LPT1", kComNoPort},  {"CO", kComNoPort},
        {"", kComNoPort}, {"XCOM1", kComNoPort}, {nullptr, kComBadParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(com_mouse_conflict(c.name, 0), c.result);
    }
}

// Every operation checks its port index and its pointers before it looks at the port table.
TEST_F(ComOpen, BadIndexOrNullArgumentIsAParameterError) {
    // With port 0 open, the null pointer calls at the end cannot fail merely because the port is
    // closed.
    open_port();
    std::uint8_t byte = 0;
    std::uint8_t buffer[4] = {};
    // -1 and 4 lie just outside the valid indices 0 to 3, and 32767 is the largest value the type
    // holds.
    for (std::int16_t port : {std::int16_t{-1}, std::int16_t{4}, std::int16_t{32767}}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(com_get_byte(port, byte, 0), kComBadParameter);
        EXPECT_EQ(com_put_byte(port, 'x'), kComBadParameter);
        EXPECT_EQ(com_write(port, buffer, 1), kComBadParameter);
        EXPECT_EQ(com_read(port, buffer, 1), kComBadParameter);
        EXPECT_EQ(com_read_until(port, buffer, 2, '\n'), kComBadParameter);
        EXPECT_EQ(com_set_line(port, 9600, 8, 'N', 1), kComBadParameter);
        EXPECT_EQ(com_get_line(port, nullptr, nullptr, nullptr, nullptr), kComBadParameter);
        EXPECT_EQ(com_restore_line(port), kComBadParameter);
        EXPECT_EQ(com_dtr(port, 2), kComBadParameter);
        EXPECT_EQ(com_cts(port), kComBadParameter);
        EXPECT_EQ(com_flush_rx(port), kComBadParameter);
        EXPECT_EQ(com_rx_count(port), kComBadParameter);
        EXPECT_EQ(com_set_flow(port, 1), kComBadParameter);
        EXPECT_EQ(com_send_break(port), kComBadParameter);
        EXPECT_EQ(com_close(port), kComBadParameter);
    }
    EXPECT_EQ(com_open(nullptr, 0), kComBadParameter);
    EXPECT_EQ(com_write(kPort, nullptr, 3), kComBadParameter);
    EXPECT_EQ(com_read(kPort, nullptr, 3), kComBadParameter);
    EXPECT_EQ(com_read_until(kPort, nullptr, 3, '\n'), kComBadParameter);
    EXPECT_EQ(com_put_string(kPort, nullptr), kComBadParameter);
    EXPECT_EQ(com_printf(kPort, nullptr), kComBadParameter);
    // The ports share one device, so a byte sent through any of them by a call that should have
    // been refused would show here.
    EXPECT_TRUE(device.sent.empty());
}

}  // namespace
