// SPDX-License-Identifier: Apache-2.0
// The question before an erase, the error report and the fatal-error path.
#include "app/prompts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/erase_file.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_device.h"
#include "platform/virtual_clock.h"
#include "tests/remote/test_control.h"

namespace {

// Checks app_confirm and app_fatal through the text they print, the value they return and the
// shared state they leave behind. The Confirm tests load the global app_entry with set_entry,
// queue keys on a fake keyboard and capture standard output around one call. The Fatal tests run
// on an open link over an in-memory serial device with a test control behind it, so the telegrams
// that arrive there show whether a logout was sent. As app_fatal closes the port, a test that
// calls it repeatedly has to open the link again before each call.
void set_entry(char state, const std::vector<std::string>& display) {
    app_reset_entry();
    app_entry.switch_state = state;
    for (std::size_t i = 0; i < display.size(); ++i) {
        std::strcpy(app_entry.display_lines[i], display[i].c_str());
    }
}

TEST(Confirm, AnswersAndTheirEchoes) {
    struct Case {
        char state;
        std::vector<int> keys;  // -1: the input ends here
        int result;
        std::string output;
        char state_after;
    };
    const std::string question = "Erase PLC:A (Yes/No/All):";
    // The states 'Y' and 'A' return 1 without a question, so their rows queue no key and expect no
    // output. Answering 'a' returns 1 like 'y' but also turns the state into 'A', which by the
    // second row means that a later call no longer asks.
    const Case cases[] = {
        {'Y', {}, 1, "", 'Y'},
        {'A', {}, 1, "", 'A'},
        {' ', {'y'}, 1, "\n" + question + "y\n", ' '},
        {' ', {'Y'}, 1, "\n" + question + "Y\n", ' '},
        {' ', {'n'}, 0, "\n" + question + "n\n", ' '},
        {' ', {'a'}, 1, "\n" + question + "a\n", 'A'},
        // digits, other letters, Enter and cursor keys are ignored without a trace
        {' ', {'1', 'q', '\n', kPlatKeyBase + 0x48, 'N'}, 0, "\n" + question + "N\n", ' '},
        {' ', {'x', -1}, 0, "\n" + question + "\n", ' '},  // end of input: No
    };
    for (const Case& c : cases) {
        // Built anew for each row, so a key left over from one row cannot answer the question of
        // the next.
        ScopedFakeKeyboard keyboard;
        for (int key : c.keys) {
            if (key < 0) {
                keyboard->end_input();
            } else {
                keyboard->press(key);
            }
        }
        set_entry(c.state, {});
        testing::internal::CaptureStdout();
        int result = app_confirm("PLC:A");
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.output;
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(app_entry.switch_state, c.state_after) << c.output;
        EXPECT_FALSE(keyboard->key_waiting()) << c.output;  // no key read beyond the answer
    }
}

TEST(Confirm, ShowsTheDisplayLinesFirst) {
    ScopedFakeKeyboard keyboard;
    keyboard->press('y');
    // The lines bring their own line ends and the empty one prints nothing, so "first" and "third"
    // come out on adjacent lines. The blank line in front appears once, before the first display
    // line and not again before the question.
    set_entry(' ', {"first\n", "", "third\n"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(app_confirm("PLC:CYCLE.SYS"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nfirst\nthird\nErase PLC:CYCLE.SYS (Yes/No/All):y\n");
}

// The fatal path against a control on the in-memory line: what it prints, whether it logs out.
class Fatal : public ::testing::Test {
   protected:
    void SetUp() override {
        // The device must be in place before link_open, which then reaches this object instead of
        // a real port. TearDown goes the other way round and closes the link while the device is
        // still installed.
        plat_serial_install(0, &device);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        app_error_count = 0;
    }
    void TearDown() override {
        link_close();
        plat_serial_install(0, nullptr);
    }
    std::string fatal(std::uint16_t code) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(app_fatal(code));
        return testing::internal::GetCapturedStdout();
    }

    ScopedVirtualClock clock;
    MemorySerialDevice device;
    // Declared after device because its constructor takes a reference to it; members are built in
    // this order and destroyed in reverse.
    TestControl control{device};
};

TEST_F(Fatal, ReportsOnceLogsOutForControlErrorsAndCloses) {
    const char* argv[] = {"veldwipe", "dellist.era"};
    ASSERT_TRUE(app_parse_command_line(2, argv));
    // Text for the row with code 255, which prints this buffer instead of a message of its own.
    // The command line parsed above likewise supplies the name in the 9000 row, shown in capitals
    // although it was given in small letters.
    std::strcpy(link_error_text, "Disk full");
    struct Case {
        std::uint16_t code;
        std::string output;
        bool logs_out;
    };
    const Case cases[] = {
        {8, "\nError: No response from ZEM\n", false},
        {19, "\nError No: 19\n", false},
        {36, "\nError: File cannot be deleted\n", true},
        {24, "\nError No: 24\n", true},
        {200, "\nError No: 200\n", true},
        {255, "\nError: Disk full\n", true},
        {9000, "\nErase command file DELLIST.ERA could not be opened or errorneous\n", true},
        {9001, "\nError No: 9001\n", true},
    };
    for (const Case& c : cases) {
        std::int32_t baud = 9600;
        // The row before left the port closed, and without an open link no logout could reach the
        // control.
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        control.received.clear();
        app_error_count = 0;
        EXPECT_EQ(fatal(c.code), c.output);
        EXPECT_EQ(app_error_count, 1) << c.code;
        std::vector<Bytes> expected;
        if (c.logs_out) expected.push_back(bytes_of("A_LO"));
        EXPECT_EQ(control.received, expected) << c.code;
        EXPECT_FALSE(device.receiving()) << c.code;  // the port is closed
    }
}

TEST_F(Fatal, ZeroIsNoError) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(app_fatal(0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Code 0 must leave the link as it was: still open, with not even a logout sent.
    EXPECT_TRUE(device.receiving());
    EXPECT_TRUE(device.sent.empty());
}

}  // namespace
