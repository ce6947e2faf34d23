// SPDX-License-Identifier: Apache-2.0
// Information requests: each type's request on the line, and its reply unpacked, also when
// the control sends a reply that is short, unterminated or longer than a field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/errors.h"
#include "link/link.h"
#include "remote/info_requests.h"
#include "tests/remote/line_fixture.h"

namespace {

Bytes reply(const std::string& payload) {
    // A string literal passed as the payload converts only up to its first zero byte, so a payload
    // holding zeros must come as a std::string with its length, as "V3.12\0junk" does with 10.
    return bytes_of("S_RI" + payload);
}

std::string big_endian(std::uint32_t value) {
    // The braces build the string from four characters, so zero bytes stay in it: 7 gives 00 00 00
    // 07. Each cast keeps the low eight bits of its shifted value.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A type 5 reply: number, five values, the bytes 26 to 42 and the text.
Bytes record5(const std::string& text) {
    // Offsets in the comments below count from the start of the telegram, mnemonic included: 4
    // bytes of S_RI, 2 of the number and 20 of the values put the next byte at 26. The text
    // follows byte 42, so the shortest whole record has 43 bytes.
    std::string payload = "\x01\x02";
    for (std::uint32_t v = 1; v <= 5; ++v) payload += big_endian(v * 0x01010101u);
    payload += std::string(8, '\xEE');            // 26-33 not used
    payload += "ab";                              // 34-35
    payload += '\xEE';                            // 36 not used
    payload += '\x37';                            // 37
    payload += big_endian(0xA0B0C0D0u) + "\x42";  // 38-41, 42
    return reply(payload + text);
}

// Texts one after another, each with its zero byte; unterminated() leaves off the last one's.
std::string texts(std::initializer_list<std::string> parts) {
    std::string all;
    // The zero is added as a character; as the literal "\0" it would convert to an empty text and
    // add nothing. {"H", "P.H"} gives six bytes: H, 0, P, ., H, 0.
    for (const std::string& part : parts) all += part + '\0';
    return all;
}

std::string unterminated(std::initializer_list<std::string> parts) {
    std::string all = texts(parts);
    // There must be at least one part, since pop_back on an empty string is undefined.
    all.pop_back();
    return all;
}

class InfoRequests : public OnTheLine<> {
   protected:
    void SetUp() override {
        OnTheLine::SetUp();
        // Both are globals that outlive a test, so a value left by an earlier one would otherwise
        // pass for this test's reply.
        link_msg_value = 0;
        link_msg_value_ready = 0;
    }
};

TEST_F(InfoRequests, EachTypeAsksWithItsTypeByte) {
    char text[kCmdInfoTextSize];
    std::uint16_t number = 0, first = 0, second = 0;
    std::uint8_t b37 = 0, b42 = 0, two[2];
    std::uint32_t values[5], v38 = 0;
    control.answers = {{reply(big_endian(7))}, {reply("A")},  {reply("B")},       {reply("C")},
                       {reply("D")},           {record5("")}, {reply("\x01\x02")}};
    EXPECT_EQ(cmd_ri1_value(), 0);
    EXPECT_EQ(cmd_ri2_text(text), 0);
    EXPECT_EQ(cmd_ri3_text(text), 0);
    EXPECT_EQ(cmd_ri4_text(text), 0);
    EXPECT_EQ(cmd_ri7_text(text), 0);
    EXPECT_EQ(cmd_ri5_record(number, b37, values, 5, v38, b42, text, two), 0);
    EXPECT_EQ(cmd_ri6_record(text, sizeof text, second, first), 0);
    // The types stand in the order of the calls above, where type 7 comes before 5 and 6.
    const std::uint8_t types[] = {1, 2, 3, 4, 7, 5, 6};
    ASSERT_EQ(control.received.size(), std::size(types));
    for (std::size_t i = 0; i < std::size(types); ++i) {
        EXPECT_EQ(control.received[i], (Bytes{'R', '_', 'R', 'I', types[i]}));
    }
}

TEST_F(InfoRequests, ValueGoesWhereTheControlsOwnValuesGo) {
    control.answers = {{reply(big_endian(0x12345678u))}};
    EXPECT_EQ(cmd_ri1_value(), 0);
    EXPECT_EQ(link_msg_value, 0x12345678u);
    EXPECT_EQ(link_msg_value_ready, 1);

    control.answers = {{reply("\x01\x02\x03")}, {bytes_of("T_OK")}};
    link_msg_value_ready = 0;
    // Three bytes are one short of a 32-bit value, and T_OK is no S_RI at all. The two failures
    // have different codes, but both leave the earlier value and the cleared flag alone.
    EXPECT_EQ(cmd_ri1_value(), kLinkFormatError);
    EXPECT_EQ(cmd_ri1_value(), kLinkUnexpected);
    EXPECT_EQ(link_msg_value, 0x12345678u);
    EXPECT_EQ(link_msg_value_ready, 0);
}

TEST_F(InfoRequests, TextsEndAtTheirZeroOrTheRepliesEnd) {
    struct Case {
        const char* what;
        Bytes reply;
        std::uint16_t result;
        std::string text;
    };
    // An unterminated text of 251 characters is the longest that fits. One more is refused with a
    // format error, not cut, and the caller's text stays as it was.
    const Case cases[] = {
        {"terminated", reply(std::string("V3.12\0junk", 10)), 0, "V3.12"},
        {"unterminated", reply("V3.12"), 0, "V3.12"},
        {"empty payload", reply(""), 0, ""},
        {"251 characters, unterminated", reply(std::string(251, 'T')), 0, std::string(251, 'T')},
        {"252 characters, unterminated", reply(std::string(252, 'T')), kLinkFormatError, "keep"},
        {"another telegram", bytes_of("T_OK"), kLinkUnexpected, "keep"},
        {"refused", t_er(40), 40, "keep"},
    };
    for (const Case& c : cases) {
        char text[kCmdInfoTextSize];
        // The filling makes a missing terminator show: "V3.12" covers exactly "keep" and its zero,
        // so without a zero of its own it would run on into the x's.
        std::memset(text, 'x', sizeof text);
        std::strcpy(text, "keep");
        control.answers = {{c.reply}};
        EXPECT_EQ(cmd_ri2_text(text), c.result) << c.what;
        EXPECT_EQ(std::string(text), c.text) << c.what;
    }
}

TEST_F(InfoRequests, RecordOfType5) {
    std::uint16_t number = 0;
    // The third element of two, like the sixth of values below, lies past what the record fills
    // and shows a write that goes too far.
    std::uint8_t b37 = 0, b42 = 0, two[3] = {0, 0, 'z'};
    std::uint32_t values[6] = {};
    std::uint32_t v38 = 0;
    char text[kCmdInfoTextSize];

    control.answers = {{record5(std::string("MILL\0", 5))}};
    EXPECT_EQ(cmd_ri5_record(number, b37, values, 7, v38, b42, text, two), 0);
    EXPECT_EQ(number, 0x0102);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(values[i], (i + 1) * 0x01010101u);
    EXPECT_EQ(values[5], 0u);  // a count of 7 fills only five
    EXPECT_EQ(b37, 0x37);
    EXPECT_EQ(v38, 0xA0B0C0D0u);
    EXPECT_EQ(b42, 0x42);
    EXPECT_STREQ(text, "MILL");
    EXPECT_EQ(two[0], 'a');
    EXPECT_EQ(two[1], 'b');
    EXPECT_EQ(two[2], 'z');  // no terminator written

    // Counts of 0 and below fill no value but set the rest; a record without a text is whole.
    for (int count : {0, -3}) {
        std::memset(values, 0, sizeof values);
        // Cleared so that the 0x42 expected below can only come from this call and not from the
        // one before.
        b42 = 0;
        control.answers = {{record5("")}};
        EXPECT_EQ(cmd_ri5_record(number, b37, values, count, v38, b42, text, two), 0);
        EXPECT_EQ(values[0], 0u) << count;
        EXPECT_EQ(b42, 0x42) << count;
        EXPECT_STREQ(text, "");
    }

    // One byte short of the record: nothing is written.
    Bytes short_record = record5("");
    // This leaves 42 bytes, so the byte for b42 is the one missing. The whole length has to be
    // checked before the first output is set.
    short_record.pop_back();
    control.answers = {{short_record}};
    b42 = 0;
    EXPECT_EQ(cmd_ri5_record(number, b37, values, 5, v38, b42, text, two), kLinkFormatError);
    EXPECT_EQ(b42, 0);
}

TEST_F(InfoRequests, RecordOfType6) {
    std::uint16_t first = 0, second = 0;
    char text[32];

    control.answers = {{reply("\x05\x09" + std::string(20, 'K'))}};
    // The size includes the terminator, so 10 leaves room for 9 of the 20 characters: here a long
    // text is cut, not refused. The output for the second number comes before that for the first.
    EXPECT_EQ(cmd_ri6_record(text, 10, second, first), 0);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 9);
    EXPECT_EQ(std::string(text), std::string(9, 'K'));

    // A size of 0 writes no text; the numbers still come.
    std::strcpy(text, "keep");
    control.answers = {{reply("\x07\x08XYZ")}};
    EXPECT_EQ(cmd_ri6_record(text, 0, second, first), 0);
    EXPECT_EQ(first, 7);
    EXPECT_STREQ(text, "keep");

    control.answers = {{reply("\x01")}};
    EXPECT_EQ(cmd_ri6_record(text, sizeof text, second, first), kLinkFormatError);
    // Still the 7 of the reply before: one byte cannot hold both numbers, and the one that did
    // come is not stored.
    EXPECT_EQ(first, 7);
}

TEST_F(InfoRequests, ListOfType10) {
    const std::string head39(39, 'H'), name21(21, 'N');
    struct Case {
        const char* what;
        std::string payload;
        std::uint16_t result;
        std::string file_name;
        std::vector<std::string> lines;
    };
    // The file name is the second text up to its first dot with .PBS added, so "A.B.C" gives
    // "A.PBS". A bad name gives 33, a first text over 39 characters a format error. A single empty
    // text is a valid, empty list.
    const Case cases[] = {
        {"four texts",
         texts({"HEAD", "PART1.H", "G1", "G2"}),
         0,
         "PART1.PBS",
         {"HEAD", "PART1.H", "G1", "G2"}},
        {"an empty last text is no line",
         texts({"HEAD", "PART1.H", "G1", ""}),
         0,
         "PART1.PBS",
         {"HEAD", "PART1.H", "G1"}},
        {"an empty text within is a line",
         texts({"H", "P.H", "", "G2"}),
         0,
         "P.PBS",
         {"H", "P.H", "", "G2"}},
        {"unterminated last text", unterminated({"H", "P.H", "G"}), 0, "P.PBS", {"H", "P.H", "G"}},
        {"no dot", texts({"H", "PROG"}), 0, "PROG.PBS", {"H", "PROG"}},
        {"everything from the first dot", texts({"H", "A.B.C"}), 0, "A.PBS", {"H", "A.B.C"}},
        {"longest texts", texts({head39, name21}), 0, name21 + ".PBS", {head39, name21}},
        {"nothing", texts({""}), 0, "", {}},
        {"no name", texts({"HEAD"}), 33, "", {}},
        {"empty name", texts({"HEAD", "", "G1"}), 33, "", {}},
        {"name with a slash", texts({"H", "../../.bashrc"}), 33, "", {}},
        {"name with a backslash", texts({"H", "..\\X.H"}), 33, "", {}},
        {"name with a drive", texts({"H", "C:X.H"}), 33, "", {}},
        {"name with a control character", texts({"H", "X\x1B.H"}), 33, "", {}},
        {"name beginning with a dot", texts({"H", ".H"}), 33, "", {}},
        {"name too long", texts({"H", name21 + "N"}), 33, "", {}},
        {"first text too long", texts({head39 + "H", "P.H"}), kLinkFormatError, "", {}},
    };
    for (const Case& c : cases) {
        control.answers = {{reply(c.payload)}};
        CmdPbsList list;
        // A failed call must leave this name standing, while the "nothing" case, which succeeds,
        // must replace it with an empty one.
        std::strcpy(list.file_name, "untouched");
        std::uint16_t result = cmd_ri10_list(list);
        EXPECT_EQ(result, c.result) << c.what;
        if (result != 0) {
            EXPECT_STREQ(list.file_name, "untouched") << c.what;
            continue;
        }
        EXPECT_EQ(std::string(list.file_name), c.file_name) << c.what;
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < list.line_count; ++i) lines.emplace_back(list.line(i));
        EXPECT_EQ(lines, c.lines) << c.what;
    }
    EXPECT_EQ(control.received.back(), (Bytes{'R', '_', 'R', 'I', 10}));
}

}  // namespace
