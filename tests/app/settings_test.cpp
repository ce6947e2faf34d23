// SPDX-License-Identifier: Apache-2.0
// The tool's settings besides the command line: the reply limit, and what the user is told when
// the port cannot be opened.
#include "app/settings.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "link/errors.h"
#include "link/link.h"
#include "tests/support/pty_pair.h"

namespace {

// Checks how the reply limit is read from the environment and how a failed port opening is
// explained. EnvSetting gives a variable a value, or removes it for null, as long as the object
// lives; its destructor removes the variable and does not bring back an earlier value. The opening
// tests first make link_open fail and then capture what app_explain_open_failure writes to
// standard error.
class EnvSetting {
   public:
    EnvSetting(const char* name, const char* value) : name_(name) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvSetting() { unsetenv(name_); }

   private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass constants.
    const char* name_;
};

TEST(ReplyLimit, ReadsWholeSecondsOrRefusesTheSetting) {
    struct Case {
        const char* value;  // null: not set
        bool accepted;
        std::uint16_t seconds;
    };
    // Unset and empty both mean the default of 60 seconds, while "0" is accepted as a real 0.
    // 65535 is the largest value the 16-bit result holds, so 65536 is refused rather than wrapped
    // to 0.
    const Case cases[] = {
        {nullptr, true, 60},    {"", true, 60},       {"5", true, 5},    {"0", true, 0},
        {"65535", true, 65535}, {"65536", false, 60}, {"-1", false, 60}, {"5s", false, 60},
        {" 5", false, 60},      {"abc", false, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        EnvSetting setting(kAppReplyLimitVariable, c.value);
        // A value that no row expects, so the check below shows that the function also writes the
        // default of 60 when it refuses a setting.
        std::uint16_t seconds = 1234;
        testing::internal::CaptureStdout();
        EXPECT_EQ(app_read_reply_limit(seconds), c.accepted);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(said.empty(), c.accepted) << said;
        if (!c.accepted) {
            EXPECT_NE(said.find(kAppReplyLimitVariable), std::string::npos);
        }
    }
}

// Opens COM1 through the connection setup, as the tool does, with ZEM_COM1 naming `path`, and
// returns what the tool tells its user on standard error.
std::string open_failure_text(const std::string& path) {
    // Stays set until the function returns, so the opening and the explanation both see the same
    // device path.
    EnvSetting device("ZEM_COM1", path.c_str());
    std::int32_t baud = 9600;
    EXPECT_EQ(link_open("COM1", 0, baud, 'N'), kLinkCannotActivate);
    testing::internal::CaptureStderr();
    app_explain_open_failure("COM1");
    return testing::internal::GetCapturedStderr();
}

TEST(OpenFailure, SaysWhichDeviceWhyAndWhatHelps) {
    EXPECT_EQ(open_failure_text("/nonexistent/ttyUSB9"),
              "veldwipe: cannot open /nonexistent/ttyUSB9 (COM1): No such file or directory; "
              "check ZEM_COM1 (the device of COM1) and that the adapter is in\n");
    EXPECT_EQ(open_failure_text("/dev/null"),
              "veldwipe: cannot open /dev/null (COM1): not a terminal; ZEM_COM1 must name a "
              "serial device\n");

    PtyPair pty;
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    int holder = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // A flock lock belongs to the open file description, so it also blocks a second open made by
    // this same process. It has to be held until the text has been captured.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);  // another program holds the device
    std::string busy = open_failure_text(pty.slave_path());
    close(holder);
    EXPECT_EQ(busy, "veldwipe: cannot open " + pty.slave_path() +
                        " (COM1): Device or resource busy; another program holds it: close that "
                        "program and try again\n");
}

TEST(OpenFailure, NothingToSayWhenNoDeviceWasTried) {
    std::int32_t baud = 9600;
    EXPECT_EQ(link_open("COM7", 0, baud, 'N'), kLinkCannotActivate);  // not served
    testing::internal::CaptureStderr();
    app_explain_open_failure("COM7");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
