// SPDX-License-Identifier: Apache-2.0
// Information requests against the simulated control over a pseudo-terminal: every type with
// a good answer, answers that are short, unterminated, overlong or hostile (the suite also
// runs under AddressSanitizer, which sees any read or write past a buffer), the ".PBS" file
// of type 10 on the PC's disk, and the control's own reports of the type 1 value.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "link/errors.h"
#include "link/link.h"
#include "remote/info_requests.h"
#include "tests/e2e/sim_link.h"

namespace {

class InfoFromTheControl : public SimLinkTest {
   protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        answers("");
    }

    // Starts the control with the info file and `args`.
    void start_info(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--info-file", info_path()});
        start(args, "DATA");
    }

    // Beside the control's drives, away from the PC's files.
    std::string info_path() const { return root_.path() + "/info.txt"; }
    // The control's answers, one "TYPE FIELD..." a line; read by the control at each request.
    void answers(const std::string& lines) { std::ofstream(info_path()) << lines; }
};

TEST_F(InfoFromTheControl, EveryTypeWithItsGoodAnswer) {
    start_info();
    answers(
        "# the control's answers\n"
        "1 u32:305419896\n"
        "2 \"SPINDLE 1\"\n"
        "3 \"T12\"\n"
        "4 \"MILL\"\n"
        "7 \"ZEM 902\"\n"
        "5 u16:258 u32:16843009 u32:33686018 u32:50529027 u32:67372036 u32:84215045 "
        "0xeeeeeeeeeeeeeeee 0x6162 0xee 0x37 u32:2695938256 0x42 \"PART\"\n"
        "6 5 9 \"OPERATOR MESSAGE 20C\"\n");

    EXPECT_EQ(cmd_ri1_value(), 0);
    EXPECT_EQ(link_msg_value, 305419896u);
    EXPECT_EQ(link_msg_value_ready, 1);

    const std::pair<std::uint16_t (*)(char*), const char*> texts[] = {
        {cmd_ri2_text, "SPINDLE 1"},
        {cmd_ri3_text, "T12"},
        {cmd_ri4_text, "MILL"},
        {cmd_ri7_text, "ZEM 902"},
    };
    for (const auto& [op, want] : texts) {
        char text[kCmdInfoTextSize] = {};
        EXPECT_EQ(op(text), 0) << want;
        EXPECT_STREQ(text, want);
    }

    std::uint16_t number = 0;
    std::uint8_t byte37 = 0, byte42 = 0, two[2] = {};
    std::uint32_t values[5] = {}, value38 = 0;
    char text[kCmdInfoTextSize] = {};
    EXPECT_EQ(cmd_ri5_record(number, byte37, values, 5, value38, byte42, text, two), 0);
    EXPECT_EQ(number, 258);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(values[i], (i + 1) * 0x01010101u);
    EXPECT_EQ(two[0], 'a');
    EXPECT_EQ(two[1], 'b');
    EXPECT_EQ(byte37, 0x37);
    EXPECT_EQ(value38, 0xA0B0C0D0u);
    EXPECT_EQ(byte42, 0x42);
    EXPECT_STREQ(text, "PART");

    std::uint16_t first = 0, second = 0;
    char short_text[10];
    EXPECT_EQ(cmd_ri6_record(short_text, sizeof short_text, second, first), 0);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 9);
    EXPECT_STREQ(short_text, "OPERATOR ");

    // Each request went out with its type byte.
    const std::vector<std::string> pc = from_pc();
    const std::vector<std::string> want = {"R_RI 01", "R_RI 02", "R_RI 03", "R_RI 04",
                                           "R_RI 07", "R_RI 05", "R_RI 06"};
    EXPECT_EQ(std::vector<std::string>(pc.end() - 7, pc.end()), want);
}

TEST_F(InfoFromTheControl, ShortUnterminatedOverlongAndMissingAnswers) {
    start_info();
    std::string too_long_text;  // 252 characters in hex, filling the block
    for (int i = 0; i < 252; ++i) too_long_text += "54";
    struct Case {
        const char* what;
        std::string answer;  // the info file's line
        std::function<std::uint16_t(char*)> op;
        std::uint16_t result;
        std::string text;  // the text output afterwards ("keep": untouched)
    };
    auto record5 = [](char* text) {
        std::uint16_t number = 0;
        std::uint8_t b37 = 0, b42 = 0, two[2];
        std::uint32_t values[5], v38 = 0;
        return cmd_ri5_record(number, b37, values, 5, v38, b42, text, two);
    };
    auto record6 = [](char* text) {
        std::uint16_t first = 0, second = 0;
        return cmd_ri6_record(text, kCmdInfoTextSize, second, first);
    };
    auto value = [](char*) { return cmd_ri1_value(); };
    const std::string record5_head =
        "5 u16:1 u32:1 u32:2 u32:3 u32:4 u32:5 0x0000000000000000 0x6162 0 0x37 u32:9";
    const Case cases[] = {
        {"text without its zero byte", "2 0x41424344", cmd_ri2_text, 0, "ABCD"},
        {"empty answer", "3", cmd_ri3_text, 0, ""},
        {"251 characters, unterminated", "4 0x" + std::string(502, '5'), cmd_ri4_text, 0,
         std::string(251, 'U')},
        {"252 characters, unterminated", "7 0x" + too_long_text, cmd_ri7_text, kLinkFormatError,
         "keep"},
        {"value of 2 bytes", "1 u16:7", value, kLinkFormatError, "keep"},
        {"record 5 a byte short", record5_head, record5, kLinkFormatError, "keep"},
        {"record 5 without text", record5_head + " 0x42", record5, 0, ""},
        {"record 5 unterminated", record5_head + " 0x42 0x5859", record5, 0, "XY"},
        {"record 6 a byte short", "6 1", record6, kLinkFormatError, "keep"},
        {"record 6 unterminated", "6 1 2 0x5a5a", record6, 0, "ZZ"},
        {"longer than a block", "2 0x" + std::string(600, '4'), cmd_ri2_text, kLinkBlockTooLarge,
         "keep"},
        {"a type the control does not give", "9 \"X\"", cmd_ri2_text, 50, "keep"},
    };
    for (const Case& c : cases) {
        answers(c.answer + "\n");
        char text[kCmdInfoTextSize];
        std::memset(text, 'x', sizeof text);
        std::strcpy(text, "keep");
        EXPECT_EQ(c.op(text), c.result) << c.what;
        EXPECT_EQ(std::string(text), c.text) << c.what;
    }
    EXPECT_EQ(link_msg_value_ready, 0);
}

TEST_F(InfoFromTheControl, TheListOfType10GoesIntoItsPbsFile) {
    start_info();
    answers("10 \"HEAD\" \"PART1.H\" \"G1\" \"G2\"\n");
    EXPECT_EQ(cmd_ri10_pbs_file(), 0);
    EXPECT_EQ(read("PART1.PBS"), "HEAD\nPART1.H\nG1\nG2\n");

    // A second list replaces the file whole, and an empty last text is no line.
    answers("10 \"NEXT\" \"PART1.NC\" \"G3\" \"\"\n");
    EXPECT_EQ(cmd_ri10_pbs_file(), 0);
    EXPECT_EQ(read("PART1.PBS"), "NEXT\nPART1.NC\nG3\n");

    // A reply that carries nothing writes nothing.
    answers("10 0\n");
    EXPECT_EQ(cmd_ri10_pbs_file(), 0);
    EXPECT_EQ(read("PART1.PBS"), "NEXT\nPART1.NC\nG3\n");
}

TEST_F(InfoFromTheControl, APbsFileThatCannotBeWrittenOrNamedLeavesTheDiskAsItWas) {
    start_info();
    write("KEEP.PBS", "old\n");
    make_read_only("KEEP.PBS");
    write("MINE.PBS", "my own\n");
    const auto before = picture();
    const char* const hostile[] = {
        "10 \"H\" \"KEEP.H\" \"G1\"",           // a read-only file of that name
        "10 \"H\" \"../MINE.H\" \"G1\"",        // a path that leaves the directory
        "10 \"H\" \"..\\MINE.H\" \"G1\"",       // the same with a backslash
        "10 \"H\" \"C:MINE.H\" \"G1\"",         // a drive
        "10 \"H\" \"/tmp/MINE.H\" \"G1\"",      // an absolute path
        "10 \"H\" \"MI\x01NE.H\" \"G1\"",       // a control character
        "10 \"H\" \".H\" \"G1\"",               // no name before the dot: a hidden ".PBS"
        "10 \"H\" \"\" \"G1\"",                 // an empty name
        "10 \"H\" \"ABCDEFGHIJKLMNOPQRSTUV\"",  // 22 characters
        "10 \"HEAD\"",                          // no name at all
    };
    for (const char* answer : hostile) {
        answers(std::string(answer) + "\n");
        EXPECT_EQ(cmd_ri10_pbs_file(), 33) << answer;
        EXPECT_EQ(picture(), before) << answer;
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/MINE.PBS"));
}

TEST_F(InfoFromTheControl, TheControlsOwnReportsOfTheValueGoWhereType1Goes) {
    start_info({"--unsolicited", "M_RI:0000002a@0.3", "--unsolicited", "X_PC:01000000002b@0.6"});
    answers("1 u32:44\n");
    // The PC waits for nothing but the control's reports: M_RI, then X_PC of class 1.
    for (std::uint32_t reported : {42u, 43u}) {
        link_msg_value_ready = 0;
        ASSERT_EQ(link_await_byte(), 0);
        std::uint8_t telegram[kLinkBufferSize];
        std::uint16_t id = 0, length = 0;
        EXPECT_EQ(link_receive_request(telegram, id, length), kLinkOnlyMessages);
        EXPECT_EQ(link_msg_value, reported);
        EXPECT_EQ(link_msg_value_ready, 1);
    }
    link_msg_value_ready = 0;
    EXPECT_EQ(cmd_ri1_value(), 0);
    EXPECT_EQ(link_msg_value, 44u);
    EXPECT_EQ(link_msg_value_ready, 1);
}

}  // namespace
