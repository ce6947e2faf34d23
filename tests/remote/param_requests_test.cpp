// SPDX-License-Identifier: Apache-2.0
// C_RP and C_RC requests byte for byte on the line, and what does not fit refused unsent.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "link/link.h"
#include "remote/param_requests.h"
#include "tests/remote/line_fixture.h"

namespace {

using ParamRequests = OnTheLine<>;

TEST_F(ParamRequests, TelegramsByteForByte) {
    // These are the longest that fit a request of 256 bytes. A text takes 4 + 1 + 250 + 1 with its
    // closing zero, a file name 4 + 2 + 249 + 1 because of the number byte before it.
    const std::string text250(250, 'T'), name249(249, 'N');
    struct Case {
        const char* what;
        std::function<std::uint16_t()> run;
        std::string telegram;
    };
    // Lengths are given because a string built from a plain literal would end at its first zero
    // byte. Some literals are split since a hex escape takes in all hex digits that follow it, as
    // \x04 would with AB. Numbers keep their low 8 bits: 0x1FF goes out as 0xFF, 0x141 as 'A'. The
    // directory is cut at a slash or backslash but not at a colon, and a null text is sent as "0".
    const Case cases[] = {
        {"file", [] { return cmd_rp_file(3, "C:\\NC\\PART1.H"); },
         std::string("C_RP\x01\x03PART1.H\0", 14)},
        {"file, low byte, slash path", [] { return cmd_rp_file(0x1FF, "nc/part2.h"); },
         std::string("C_RP\x01\xFFpart2.h\0", 14)},
        {"file, no separator", [] { return cmd_rp_file(0, "C:P.H"); },
         std::string("C_RP\x01\x00"
                     "C:P.H\0",
                     12)},
        {"file, 249 characters", [&] { return cmd_rp_file(1, ("X:\\" + name249).c_str()); },
         std::string("C_RP\x01\x01", 6) + name249 + std::string(1, '\0')},
        {"text 3", [] { return cmd_rp_text3("P1=5"); }, std::string("C_RP\x03P1=5\0", 10)},
        {"text 3, none", [] { return cmd_rp_text3(nullptr); },
         std::string("C_RP\x03"
                     "0\0",
                     7)},
        {"text 3, empty", [] { return cmd_rp_text3(""); },
         std::string("C_RP\x03"
                     "0\0",
                     7)},
        {"text 4", [] { return cmd_rp_text4("AB"); },
         std::string("C_RP\x04"
                     "AB\0",
                     8)},
        {"text 4, none", [] { return cmd_rp_text4(nullptr); },
         std::string("C_RP\x04"
                     "0\0",
                     7)},
        {"text 4, 250 characters", [&] { return cmd_rp_text4(text250.c_str()); },
         "C_RP\x04" + text250 + std::string(1, '\0')},
        {"control byte", [] { return cmd_rc(0x141); }, "C_RCA"},
    };
    for (const Case& c : cases) {
        control.received.clear();
        EXPECT_EQ(c.run(), 0) << c.what;
        ASSERT_EQ(control.received.size(), 1u) << c.what;
        EXPECT_EQ(std::string(control.received[0].begin(), control.received[0].end()), c.telegram)
            << c.what;
    }
}

TEST_F(ParamRequests, WhatDoesNotFitIsRefusedUnsent) {
    const std::string text251(251, 'T'), name250(250, 'N');
    // One byte too many: 4 + 1 + 251 + 1 = 257.
    EXPECT_EQ(cmd_rp_text3(text251.c_str()), kCmdRpTooLong);
    EXPECT_EQ(cmd_rp_text4(text251.c_str()), kCmdRpTooLong);
    // The directory does not count towards the length, so the name alone breaks the limit: 4 + 2 +
    // 250 + 1 = 257.
    EXPECT_EQ(cmd_rp_file(1, ("C:\\NC\\" + name250).c_str()), kCmdRpTooLong);
    EXPECT_TRUE(device.sent.empty());
}

TEST_F(ParamRequests, TheControlsAnswerIsTheResult) {
    // One entry answers each call, in order. An error telegram gives its own number, T_WT gives 21
    // and T_OK gives 0.
    control.answers = {{t_er(50)}, {bytes_of("T_WT")}, {t_er(40)}, {bytes_of("T_OK")}};
    EXPECT_EQ(cmd_rp_text3("P1"), 50);
    EXPECT_EQ(cmd_rc(1), 21);
    EXPECT_EQ(cmd_rp_file(1, "A.H"), 40);
    EXPECT_EQ(cmd_rp_text4("Q"), 0);
}

TEST_F(ParamRequests, ListOfTexts) {
    const std::string line80(80, 'L');
    struct Case {
        const char* what;
        std::string list;
        std::string telegram;
    };
    // Every entry sent ends with a zero, so an empty line becomes a lone zero while a comment
    // leaves nothing. Lines are read in pieces of 80 characters: the end of a line of exactly 80
    // adds no empty entry, but the 81st character becomes an entry of its own.
    const Case cases[] = {
        {"comment, names and an empty line", ";parts\nPART1.H\n\nPART2.H\n",
         std::string("C_RP\x02PART1.H\0\0PART2.H\0", 22)},
        {"nothing usable", ";only a comment", std::string("C_RP\x02", 5)},
        {"empty", "", std::string("C_RP\x02", 5)},
        {"a line of 80 takes its line end", line80 + "\nB\n",
         "C_RP\x02" + line80 + '\0' + "B" + '\0'},
        {"a line of 81 comes in two pieces", line80 + "C\n",
         "C_RP\x02" + line80 + '\0' + "C" + '\0'},
        // A comment longer than a piece is passed over whole, also one of exactly a piece
        // and its line end; the line after it is read as usual.
        {"a long comment",
         ";" + std::string(100, 'C') + "\nPART1.H\n;" + std::string(79, 'D') + "\nPART2.H\n;" +
             std::string(170, 'E'),
         std::string("C_RP\x02PART1.H\0PART2.H\0", 21)},
        {"fills the request", line80 + "\n" + line80 + "\n" + line80 + "\nEND",
         "C_RP\x02" + line80 + '\0' + line80 + '\0' + line80 + '\0' + "END" + '\0'},
    };
    for (const Case& c : cases) {
        control.received.clear();
        TextInMemory list(c.list);
        EXPECT_EQ(cmd_rp_list_from(list), 0) << c.what;
        ASSERT_EQ(control.received.size(), 1u) << c.what;
        EXPECT_EQ(std::string(control.received[0].begin(), control.received[0].end()), c.telegram)
            << c.what;
    }
    // The last case is still in place, as the loop clears only before a call: 5 + 3 * 81 + 4 =
    // 252, the most a list may take.
    EXPECT_EQ(control.received[0].size(), 252u);

    // One byte more than fits, or a line with a zero byte: nothing is sent.
    device.sent.clear();
    // The S makes it 253 bytes.
    TextInMemory too_long(line80 + "\n" + line80 + "\n" + line80 + "\nENDS");
    EXPECT_EQ(cmd_rp_list_from(too_long), kCmdRpTooLong);
    // Sent as it stands, the zero inside the second line would split it into two entries, B and C.
    TextInMemory with_zero(std::string("A\nB\0C\n", 6));
    EXPECT_EQ(cmd_rp_list_from(with_zero), kCmdRpTooLong);
    EXPECT_TRUE(device.sent.empty());
}

}  // namespace
