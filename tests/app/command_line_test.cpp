// SPDX-License-Identifier: Apache-2.0
// The erase tool's command line and its usage text.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_keyboard.h"

namespace {

// The usage text as the tool prints it, byte for byte.
const char kUsage[] =
    "Program call Veldwipe.EXE V1.00:\n"
    "VELDWIPE <erase command file> [B<baudrate>] [P<port>] [I<irq>]\n\n"
    "<file name>:  name of plc main file or .KRQ transfer project file\n"
    "<baudrate> :  9600, 19200, 38400 .. (default: autoselect)\n"
    "<port>     :  COM1 .. COM4 (default: COM1)\n"
    "<irq>      :  Port interrupt (default: COM1:4, COM2:3, COM3:4, COM4:3)\n"
    "Example  :  VELDWIPE DELLIST.ERA PCOM2\n"
    "Example of an erase command file:\n\n"
    "; Erase Command File\n"
    "; Other comments...\n"
    "*Following file should be deleted, if you upgrade from\n"
    "*315 902 Software Versions\n"
    "*(Reason: file format changed\n"
    "PLC:CYCLE.SYS\n"
    ";The following file will always be erased (switch Y)!\n"
    "PLC:SOFTKEYS.SYS         Y\n\n"
    "Note: Lines beginning with asterisk (*) are displayed\n\n"
    "Press any key to continue\n";

// Resets the parsed settings first, so that a baud rate, IRQ or port left by one case cannot
// satisfy the next. The pointers in argv borrow from args, which lives until the return; argv[0]
// is the program name, so an empty list means no arguments at all.
bool parse(std::vector<std::string> args) {
    app_reset_command_line();
    std::vector<const char*> argv{"veldwipe"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return app_parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, UnusableCommandLinesAskForTheUsage) {
    // I1 and I16 lie just outside the accepted range of 2 to 15. One bad argument spoils the whole
    // line, even after good ones, as Q9600 does after PCOM2.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"?"},
        {"?anything"},
        {"-h"},
        {"-H"},
        {"/h"},
        {"/H"},
        {"LIST.ERA", "I1"},
        {"LIST.ERA", "I16"},
        {"LIST.ERA", "I"},
        {"LIST.ERA", "I-3"},
        {"LIST.ERA", "I99999999999999"},  // held to the long range, not wrapped into 2..15
        {"LIST.ERA", "X"},
        {"LIST.ERA", "PCOM2", "Q9600"},
        {"LIST.ERA", ""},
        {std::string(80, 'A')},  // one more than the field holds: never cut into another name
    };
    for (const auto& args : cases) {
        // Brackets keep an empty argument visible in the failure message, as [].
        std::string shown;
        for (const auto& a : args) shown += "[" + a + "]";
        EXPECT_FALSE(parse(args)) << shown;
    }
}

TEST(CommandLine, ReadsFileBaudPortAndIrq) {
    ASSERT_TRUE(parse({"list.era", "pcom2"}));
    EXPECT_STREQ(app_command_file, "LIST.ERA");
    EXPECT_STREQ(app_command_file_given, "list.era");
    EXPECT_STREQ(app_port_name, "COM2");
    EXPECT_EQ(app_baud, 0);
    EXPECT_EQ(app_irq, 0);

    ASSERT_TRUE(parse({"a.era", "B19200", "i2", "PCOM2", "PCOM3"}));
    EXPECT_EQ(app_baud, 19200);
    EXPECT_EQ(app_irq, 2);
    EXPECT_STREQ(app_port_name, "COM3");  // the later argument of a kind wins

    ASSERT_TRUE(parse({"a.era", "I15", "PCOM12345"}));
    EXPECT_EQ(app_irq, 15);
    EXPECT_STREQ(app_port_name, "COM1");  // the next four characters only

    // 79 characters is the longest name accepted; the test above has 80 refused.
    ASSERT_TRUE(parse({std::string(79, 'b')}));
    EXPECT_EQ(std::string(app_command_file), std::string(79, 'B'));

    ASSERT_TRUE(parse({"a.era"}));
    EXPECT_STREQ(app_port_name, "COM1");
}

TEST(CommandLine, BaudRateReadsAsStringToLong) {
    struct Case {
        const char* argument;
        std::int32_t baud;
    };
    // Unlike the IRQ, a rate without digits is accepted and reads as 0, the same as no B argument.
    // Negative and unusual rates pass through unchecked. The last value is 2^32 + 9600, so plain
    // 32-bit truncation would give 9600.
    const Case cases[] = {
        {"B9600", 9600},
        {"b38400", 38400},
        {"B", 0},
        {"BAUTO", 0},
        {"B0", 0},
        {"B-9600", -9600},
        {"B 115200", 115200},
        {"B200000", 200000},
        {"B9600xyz", 9600},
        {"B4294976896", 2147483647},  // too big for 32 bits: held, never wrapped to 9600
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(parse({"a.era", c.argument})) << c.argument;
        EXPECT_EQ(app_baud, c.baud) << c.argument;
    }
}

TEST(CommandLine, HelpAndVersionAsUnixToolsHaveThem) {
    struct Case {
        std::vector<const char*> args;
        AppInfoRequest request;
    };
    // Only the first argument counts and case matters, so --help after a file name is no request.
    const Case cases[] = {
        {{"veldwipe", "--help"}, AppInfoRequest::kHelp},
        {{"veldwipe", "-h"}, AppInfoRequest::kHelp},
        {{"veldwipe", "--version"}, AppInfoRequest::kVersion},
        {{"veldwipe", "-H"}, AppInfoRequest::kNone},  // the tool's own forms keep their exit 1
        {{"veldwipe", "/h"}, AppInfoRequest::kNone},
        {{"veldwipe", "--HELP"}, AppInfoRequest::kNone},
        {{"veldwipe", "LIST.ERA", "--help"}, AppInfoRequest::kNone},
        {{"veldwipe"}, AppInfoRequest::kNone},
    };
    for (const Case& c : cases) {
        // With the program name alone there is no args[1] to show.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
        EXPECT_EQ(app_info_request(static_cast<int>(c.args.size()), c.args.data()), c.request);
    }
}

class Usage : public ::testing::Test {
   protected:
    std::string show() {
        testing::internal::CaptureStdout();
        app_show_usage();
        return testing::internal::GetCapturedStdout();
    }
    // As a fixture member it is built anew for each test, before the body queues keys or ends the
    // input.
    ScopedFakeKeyboard keyboard;
};

TEST_F(Usage, PrintsTheTextExactlyAndTakesOneKey) {
    // Two keys are queued so that the one left over shows how many were taken.
    keyboard->press('x');
    keyboard->press('y');
    EXPECT_EQ(show(), kUsage);
    EXPECT_EQ(keyboard->read_key(), 'y');  // only the one key was taken
}

TEST_F(Usage, DoesNotWaitAtEndOfInput) {
    // No key is queued here, so the call must return on the end of input alone, with the text
    // still printed in full.
    keyboard->end_input();
    EXPECT_EQ(show(), kUsage);
}

}  // namespace
