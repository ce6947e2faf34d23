// C_RP and C_RC requests byte for byte on the line, and what does not fit refused unsent.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "link/link.h"
#include "remote/param_requests.h"
#include "tests/remote/line_fixture.h"

namespace {

using ParamRequests = OnTheLine<ScriptedControl>;

TEST_F(ParamRequests, TelegramsByteForByte) {
    const std::string text250(250, 'T'), name249(249, 'N');
    struct Case {
        const char* what;
        std::function<std::uint16_t()> run;
        std::string telegram;
    };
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
        control.requests.clear();
        EXPECT_EQ(c.run(), 0) << c.what;
        ASSERT_EQ(control.requests.size(), 1u) << c.what;
        EXPECT_EQ(std::string(control.requests[0].begin(), control.requests[0].end()), c.telegram)
            << c.what;
    }
}

TEST_F(ParamRequests, WhatDoesNotFitIsRefusedUnsent) {
    const std::string text251(251, 'T'), name250(250, 'N');
    EXPECT_EQ(cmd_rp_text3(text251.c_str()), kCmdRpTooLong);
    EXPECT_EQ(cmd_rp_text4(text251.c_str()), kCmdRpTooLong);
    EXPECT_EQ(cmd_rp_file(1, ("C:\\NC\\" + name250).c_str()), kCmdRpTooLong);
    EXPECT_TRUE(device.sent.empty());
}

TEST_F(ParamRequests, TheControlsAnswerIsTheResult) {
    control.replies = {ScriptedControl::error_reply(50), bytes_of("T_WT"),
                       ScriptedControl::error_reply(40), bytes_of("T_OK")};
    EXPECT_EQ(cmd_rp_text3("P1"), 50);
    EXPECT_EQ(cmd_rc(1), 21);
    EXPECT_EQ(cmd_rp_file(1, "A.H"), 40);
    EXPECT_EQ(cmd_rp_text4("Q"), 0);
}

}  // namespace
