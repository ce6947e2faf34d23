// SPDX-License-Identifier: Apache-2.0
// C_RP and C_RC against the simulated control over a pseudo-terminal: what crosses the line
// for each, the list read from a DOS text file, the control's refusal of one mnemonic, and
// lists that cannot be read, which send nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "remote/param_requests.h"
#include "tests/e2e/sim_link.h"
#include "tests/support/failing_stream.h"

namespace {

using ParamRequests = SimLinkTest;

TEST_F(ParamRequests, EachRequestCrossesTheLineAndIsAcknowledged) {
    const std::string line80(80, 'L');
    write("Lists/Parts.lst",
          ";the parts\r\nPART1.H\r\n\r\n" + line80 + "\r\nPART2.H\r\n\x1a;after the end\r\n");
    start({}, "DATA");

    EXPECT_EQ(cmd_rp_file(0x103, "C:\\NC\\PART1.H"), 0);
    EXPECT_EQ(cmd_rp_list("LISTS\\PARTS.LST"), 0);
    EXPECT_EQ(cmd_rp_text3(""), 0);
    EXPECT_EQ(cmd_rp_text4("P2"), 0);
    EXPECT_EQ(cmd_rc(0x141), 0);

    const std::vector<std::string> pc = from_pc();
    ASSERT_GE(pc.size(), 5u);
    const std::vector<std::string> want = {
        "C_RP " + hex(std::string("\x01\x03PART1.H\0", 10)),
        "C_RP " +
            hex(std::string("\x02PART1.H\0\0", 10) + line80 + '\0' + std::string("PART2.H\0", 8)),
        "C_RP " + hex(std::string("\x03"
                                  "0\0",
                                  3)),
        "C_RP " + hex(std::string("\x04P2\0", 4)),
        "C_RC 41",
    };
    EXPECT_EQ(std::vector<std::string>(pc.end() - 5, pc.end()), want);
    EXPECT_EQ(from_control(), std::vector<std::string>(6, "T_OK"));  // the login's too
}

TEST_F(ParamRequests, TheControlRefusesOneMnemonicAndTakesTheOther) {
    write("P.LST", "PART1.H\n");
    start({"--refuse", "C_RP=40"}, "DATA");
    EXPECT_EQ(cmd_rp_file(1, "PART1.H"), 40);
    EXPECT_EQ(cmd_rp_list("P.LST"), 40);
    EXPECT_EQ(cmd_rp_text3("X"), 40);
    EXPECT_EQ(cmd_rp_text4("X"), 40);
    EXPECT_EQ(cmd_rc(7), 0);
}

TEST_F(ParamRequests, AListThatCannotBeReadSendsNothing) {
    start({}, "DATA");
    const std::size_t before = from_pc().size();
    EXPECT_EQ(cmd_rp_list("NOSUCH.LST"), 33);
    LocTextReader cut_short;
    loc_text_attach(cut_short, open_failing_stream("PART1.H\r\nPART2.H\r\nPAR"));
    EXPECT_EQ(cmd_rp_list_from(cut_short), 33);
    loc_text_close(cut_short);
    EXPECT_EQ(from_pc().size(), before);
}

TEST_F(ParamRequests, TheControlRefusesMalformedPayloads) {
    start({}, "DATA");
    const std::string cases[] = {
        std::string("C_RP", 4),               // no type
        std::string("C_RP\x09X\0", 7),        // an unknown type
        std::string("C_RP\x01\x03NAME", 10),  // a name without its zero byte
        std::string("C_RP\x02"
                    "A\0B",
                    8),                    // a last text without its zero byte
        std::string("C_RP\x03X\0Y\0", 9),  // two texts for one
        std::string("C_RC", 4),            // no byte
        std::string("C_RC\x01\x02", 6),    // two bytes
    };
    for (const std::string& telegram : cases) {
        std::uint8_t reply[kLinkBufferSize] = {'T', '_', 'O', 'K'};
        std::uint16_t length = sizeof reply;
        EXPECT_EQ(link_transact(reinterpret_cast<const std::uint8_t*>(telegram.data()),
                                static_cast<std::uint16_t>(telegram.size()), reply, length),
                  50)
            << hex(telegram);
    }
}

}  // namespace
