// SPDX-License-Identifier: Apache-2.0
// What the tools share: the access code from the environment, the hint after a failed open
// that names the setting which chose the device, and the text of a result code.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/errors.h"
#include "link/link.h"
#include "tool/access_code.h"
#include "tool/login.h"
#include "tool/open_failure.h"
#include "tool/result_text.h"

namespace {

constexpr char kVariable[] = "TOOL_TEST_ACCESS_CODE";

TEST(ToolAccessCode, MissingEmptyOrTooLongIsRefusedWithoutShowingTheValue) {
    const std::string too_long(kToolAccessCodeSize, '7');
    struct Case {
        const char* value;  // null: not set
        bool accepted;
        const char* problem_part;
    };
    const Case cases[] = {
        {nullptr, false, "no access code: set the environment variable TOOL_TEST_ACCESS_CODE"},
        {"", false, "no access code"},
        {too_long.c_str(), false, "TOOL_TEST_ACCESS_CODE is longer than 79 characters"},
        {too_long.c_str() + 1, true, ""},  // 79 characters fit
        {"40219", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        if (c.value) {
            setenv(kVariable, c.value, 1);
        } else {
            unsetenv(kVariable);
        }
        char code[kToolAccessCodeSize] = {};
        char problem[160] = {};
        EXPECT_EQ(tool_read_access_code(kVariable, code, problem, sizeof problem), c.accepted);
        if (c.accepted) {
            EXPECT_STREQ(code, c.value);
        } else {
            EXPECT_NE(std::string(problem).find(c.problem_part), std::string::npos) << problem;
            EXPECT_EQ(std::string(problem).find("7777"), std::string::npos) << problem;
        }
    }
    unsetenv(kVariable);
}

TEST(ToolOpenFailure, HintNamesTheSettingThatChoseTheDevice) {
    setenv("ZEM_COM3", "/nonexistent/ttyUSB7", 1);
    std::int32_t baud = 9600;
    ASSERT_EQ(link_open("COM3", 0, baud, 'N'), kLinkCannotActivate);
    unsetenv("ZEM_COM3");
    testing::internal::CaptureStderr();
    tool_explain_open_failure("zem", "COM3", "--device");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zem: cannot open /nonexistent/ttyUSB7 (COM3): No such file or directory; check "
              "--device and that the adapter is in\n");
}

// A tool asks nothing more of the control after a failure of the line, or after the user's key
// ended a wait for a reply that did not come; after every answer of the control it goes on
// (and so logs out), a block too large (5) or a telegram out of place (21, 22) included.
TEST(ToolSession, OverAfterALineFailureOrTheKeyThatEndedAWait) {
    for (std::uint16_t code : {kLinkTimeout, kLinkNoResponse, kLinkNotReady, kLinkThreeAttempts,
                               kLinkNoTelegram, kLinkKeyPressed}) {
        EXPECT_TRUE(tool_session_over(code)) << code;
    }
    for (std::uint16_t code : {kLinkOk, kLinkBlockTooLarge, kLinkFormatError, kLinkUnexpected,
                               kLinkUnknownTelegram, kCtlWrongPassword, kCtlCannotDelete,
                               kPcCannotStore, kPcTransmissionBroken, kLinkErrorText}) {
        EXPECT_FALSE(tool_session_over(code)) << code;
    }
}

TEST(ToolResultText, TableTextControlTextOrNone) {
    char text[300];
    EXPECT_TRUE(tool_result_text(32, text, sizeof text));
    EXPECT_STREQ(text, "File does not exist");
    for (std::uint16_t none : {0, 18, 24, 200, 254, 256, 9000}) {
        EXPECT_FALSE(tool_result_text(none, text, sizeof text)) << none;
        EXPECT_STREQ(text, "") << none;
    }
    // The control's text fills its whole field without a zero byte: it is taken up to the
    // field's end, never beyond it.
    std::memset(link_error_text, 'x', sizeof link_error_text);
    EXPECT_TRUE(tool_result_text(kLinkErrorText, text, sizeof text));
    EXPECT_EQ(std::strlen(text), sizeof link_error_text);
    std::memset(link_error_text, 0, sizeof link_error_text);
}

}  // namespace
