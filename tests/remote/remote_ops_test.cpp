// SPDX-License-Identifier: Apache-2.0
// Login, logout, attribute change and deletion: the requests as they cross the line, and the
// results the operations give.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/errors.h"
#include "link/link.h"
#include "platform/serial_device.h"
#include "platform/virtual_clock.h"
#include "remote/access.h"
#include "remote/file_ops.h"
#include "remote/request.h"
#include "tests/remote/test_control.h"

namespace {

// Runs the operations over a link opened on a device in memory, with a simulated control answering
// at the other end. The options and the installed device are global, so both are put back after
// each test.
class RemoteOps : public ::testing::Test {
   protected:
    void SetUp() override {
        // The device has to be in place before link_open, which opens the port on it.
        plat_serial_install(0, &device);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        ASSERT_TRUE(device.sent.empty());  // a given rate sends nothing during the setup
        cmd_options = 0;
    }
    void TearDown() override {
        // The link is closed while its device is still installed; the device itself goes away with
        // the fixture right after.
        link_close();
        plat_serial_install(0, nullptr);
        cmd_options = 0;
    }

    ScopedVirtualClock clock;
    // Must stay declared before control, which is built on it and has to be destroyed first.
    MemorySerialDevice device;
    TestControl control{device};
};

TEST_F(RemoteOps, LoginCrossesTheLineByteForByte) {
    EXPECT_EQ(cmd_login("FILESYS"), 0);
    // Only this side's bytes are listed. The BCC is the XOR of the text, its zero and the closing
    // 0x03, without the 0x10 before it: the text and zero give 0x4A, and 0x4A ^ 0x03 = 0x49. The
    // last two pairs belong to receiving the control's answer.
    const Bytes expected = {
        0x05,                                                                    // ENQ
        0x10, 0x02, 0x41, 0x5F, 0x4C, 0x47, 0x46, 0x49, 0x4C, 0x45, 0x53, 0x59,  // "A_LGFILESY"
        0x53, 0x00, 0x10, 0x03, 0x49,                                            // "S", 0, BCC
        0x04,                                                                    // EOT
        0x10, 0x30,                                                              // ready
        0x10, 0x31,                                                              // received
    };
    EXPECT_EQ(device.sent, expected);
    // By the time the call returns the buffer holds the answer, no longer the request.
    EXPECT_EQ(0, std::memcmp(link_tx_buffer, "T_OK", 4));
}

TEST_F(RemoteOps, RequestsAreLaidOutAsTheControlExpects) {
    const std::string name20 = "ABCDEFGHIJKLMNOPQRST";
    struct Case {
        const char* what;
        std::function<std::uint16_t()> run;
        Bytes telegram;
    };
    // A login name is cut to 15 characters and closed with a zero, while a logout without a name
    // ends right after its four letters. File names go out in capitals. Both attribute numbers
    // keep their low 8 bits, so 0x103 and 0x201 become 3 and 1, and an empty value still sends its
    // zero. The literal before 40219 is split because \0 followed by 40 would be read as the octal
    // escape \040, a space.
    const Case cases[] = {
        {"login", [] { return cmd_login("FILESYS"); }, bytes_of(std::string("A_LGFILESYS\0", 12))},
        {"login, long name", [&] { return cmd_login(name20.c_str()); },
         bytes_of("A_LG" + name20.substr(0, 15) + std::string(1, '\0'))},
        {"logout, no name", [] { return cmd_logout(nullptr); }, bytes_of("A_LO")},
        {"logout, empty name", [] { return cmd_logout(""); }, bytes_of("A_LO")},
        {"logout, named", [] { return cmd_logout("FILE"); },
         bytes_of(std::string("A_LOFILE\0", 9))},
        {"delete", [] { return cmd_delete_file("plc:cycle.sys"); },
         bytes_of(std::string("C_FDPLC:CYCLE.SYS\0", 18))},
        {"attribute", [] { return cmd_set_attribute("PLC:CYCLE.SYS", 3, 0, "40219"); },
         bytes_of(std::string("C_FA\x03\x00PLC:CYCLE.SYS\0"
                              "40219\0",
                              26))},
        {"attribute, low 8 bits", [] { return cmd_set_attribute("a", 0x103, 0x201, ""); },
         bytes_of(std::string("C_FA\x03\x01"
                              "A\0\0",
                              9))},
    };
    for (const Case& c : cases) {
        control.received.clear();
        EXPECT_EQ(c.run(), 0) << c.what;
        ASSERT_EQ(control.received.size(), 1u) << c.what;
        EXPECT_EQ(control.received[0], c.telegram) << c.what;
    }

    // With this option the name keeps its small letters; the rest of the request is unchanged.
    cmd_options = kCmdKeepCase;
    control.received.clear();
    EXPECT_EQ(cmd_delete_file("plc:x.sys"), 0);
    ASSERT_EQ(control.received.size(), 1u);
    EXPECT_EQ(control.received[0], bytes_of(std::string("C_FDplc:x.sys\0", 14)));
}

TEST_F(RemoteOps, AttributeRequestThatDoesNotFitIsRefusedUnsent) {
    const std::string name79(79, 'N');
    // The value is refused for its own length here, since the whole request would take only 6 + 5
    // + 1 + 80 + 1 = 93 bytes.
    EXPECT_EQ(cmd_set_attribute("PLC:A", 3, 0, std::string(80, '1').c_str()), 38);
    // Here the total is at fault: 6 + 79 + 1 + 16 + 1 = 103, one more than the 102 allowed.
    EXPECT_EQ(cmd_set_attribute(name79.c_str(), 3, 0, std::string(16, '1').c_str()), 38);
    // A name over 79 characters has its own result, 31, even where the request as a whole would
    // fit.
    EXPECT_EQ(cmd_set_attribute(std::string(80, 'N').c_str(), 3, 0, "40219"), 31);
    EXPECT_EQ(cmd_delete_file(std::string(80, 'N').c_str()), 31);
    EXPECT_TRUE(device.sent.empty());

    // Exactly full: 6 + 79 + 1 + 15 + 1 = 102 bytes.
    EXPECT_EQ(cmd_set_attribute(name79.c_str(), 3, 0, std::string(15, '1').c_str()), 0);
    ASSERT_EQ(control.received.size(), 1u);
    EXPECT_EQ(control.received[0].size(), 102u);
}

TEST_F(RemoteOps, ControlRefusalsComeBackUnchanged) {
    control.answers = {{t_er(30)}, {t_er(32)}, {t_er(36)}, {t_er(49)}};
    EXPECT_EQ(cmd_login("FILESYS"), 30);
    EXPECT_EQ(cmd_set_attribute("PLC:NONE", 3, 0, "40219"), 32);
    EXPECT_EQ(cmd_delete_file("PLC:LOCKED"), 36);
    EXPECT_EQ(cmd_logout(nullptr), 49);
    // One telegram for each call: a refused request is not repeated, and the link stays usable for
    // the next one.
    EXPECT_EQ(control.received.size(), 4u);
}

TEST_F(RemoteOps, LogoutPausesWhateverItsResult) {
    control.answers = {{t_er(23)}};
    std::uint64_t start = clock->now_ns();
    EXPECT_EQ(cmd_logout(nullptr), 23);
    // At least 100 ms have to pass on the virtual clock, even though the control refused the
    // logout.
    EXPECT_GE(clock->now_ns() - start, 100'000'000u);
}

TEST_F(RemoteOps, DncLoginClearsTheMessageState) {
    // A value other than zero, so that a reset shows: the FILE login must leave it alone and the
    // DNC login must clear it.
    link_message_state = 17;
    EXPECT_EQ(cmd_login("FILE"), 0);
    EXPECT_EQ(link_message_state, 17);
    EXPECT_EQ(cmd_login("DNC"), 0);
    EXPECT_EQ(link_message_state, 0);
}

TEST(Request, NormaliseName) {
    char field[kCmdNameFieldSize];
    cmd_options = 0;
    EXPECT_STREQ(cmd_normalise_name(field, "plc:cycle_2.sys"), "PLC:CYCLE_2.SYS");
    // The field is filled with zeros to its very end, not just closed by one.
    for (std::size_t i = std::strlen(field); i < sizeof field; ++i) ASSERT_EQ(field[i], 0);

    const std::string long_name(100, 'x');
    // A longer name is cut to 79 characters with no sign of it, so the result alone cannot tell a
    // caller that the name was too long.
    cmd_normalise_name(field, long_name.c_str());
    EXPECT_EQ(std::string(field), std::string(79, 'X'));

    cmd_options = kCmdKeepCase;
    EXPECT_STREQ(cmd_normalise_name(field, "plc:Cycle.sys"), "plc:Cycle.sys");
    // No fixture resets the global option in these tests, so it is put back by hand.
    cmd_options = 0;
}

TEST(Request, SwapsByteOrder) {
    // The swap does not depend on the byte order of the host, and doing it twice gives back the
    // number.
    EXPECT_EQ(link_swap16(0x1234), 0x3412);
    EXPECT_EQ(link_swap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(link_swap32(link_swap32(0xA1B2C3D4u)), 0xA1B2C3D4u);
}

// The wire's numbers are read and written by their bytes, most significant first, at any
// offset, whatever the host's own order.
TEST(Request, WireNumbersAreBigEndianAtAnyOffset) {
    // The leading byte pushes the numbers to an odd offset, where reading them through a wider
    // pointer could fail.
    const std::uint8_t wire[] = {0xFF, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(cmd_get_be16(wire + 1), 0x1234);
    EXPECT_EQ(cmd_get_be32(wire + 1), 0x12345678u);
    std::uint8_t out[5] = {};
    cmd_put_be32(out + 1, 0xA1B2C3D4u);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 5),
              (std::vector<std::uint8_t>{0, 0xA1, 0xB2, 0xC3, 0xD4}));
    cmd_put_be16(out, 0x0102);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0x02);
}

}  // namespace
