// SPDX-License-Identifier: Apache-2.0
// Key names of both code sets.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "display/display.h"

namespace {

// Looks up key codes in the library and compares the names with tables written out here. The tests
// of the control's keys share one helper, which puts eight spare bytes behind the size promised to
// callers, fills everything with 0x55, and after the call checks that the name ends in time and
// the spare bytes are unchanged. Each of these lookups is thus a bounds check too, and a sweep may
// drop the name it gets back. The PC key test calls its own function directly.
std::string name_of(unsigned code, int code_set) {
    char out[kTxtKeyNameSize + 8];
    std::memset(out, 0x55, sizeof out);
    txt_key_name(out, static_cast<std::uint16_t>(code), code_set);
    // Never more than the buffer the caller is told to give.
    EXPECT_LT(std::strlen(out), kTxtKeyNameSize) << "code " << code;
    for (std::size_t i = kTxtKeyNameSize; i < sizeof out; ++i) EXPECT_EQ(out[i], 0x55);
    return out;
}

// The two tables of named keys, as the control's documentation lists them.
const std::map<unsigned, std::string> kCodeSet0Names = {
    {0x77, "End"},
    {0x6E, "Q Def"},
    {0x4E, "Touch Probe"},
    {0x57, "R+"},
    {0x56, "R-"},
    {0x55, "Tool Call"},
    {0x54, "Tool Def."},
    {0x7C, "+/-"},
    {0x6F, "0"},
    {0x73, "."},
    {0x6A, "IV"},
    {0x5E, "LBL Call"},
    {0x5D, "LBL Set"},
    {0x5C, "Cycle Call"},
    {0x5B, "Cycle Def"},
    {0x7D, "3"},
    {0x74, "2"},
    {0x70, "1"},
    {0x6B, "Z"},
    {0x60, "Stop"},
    {0x3D, "RND"},
    {0x4D, "CT"},
    {0x7E, "6"},
    {0x75, "5"},
    {0x71, "4"},
    {0x6C, "Y"},
    {0x3F, "C"},
    {0x3E, "CC"},
    {0x47, "CR"},
    {0x3C, "Line"},
    {0x7F, "9"},
    {0x76, "8"},
    {0x72, "7"},
    {0x6D, "X"},
    {0x61, "Ext"},
    {0x45, "Program Call"},
    {0x62, "Clear Program"},
    {0x3B, "Program Number"},
    {0x65, "Enter"},
    {0x5F, "No Enter"},
    {0x64, "Actual Pos."},
    {0x63, "Del"},
    {0x69, "CE"},
    {0x59, "<-"},
    {0x66, "Goto"},
    {0x58, "\x18"},
    {0x48, "Manual"},
    {0x49, "Pos. Hand"},
    {0x4A, "Step"},
    {0x4B, "Auto"},
    {0x4C, "Edit"},
    {0x67, "\x19"},
    {0x00, "Gr Mod"},
    {0x5A, "->"},
    {0x40, "Handwheel"},
    {0x41, "Simulation"},
    {0x42, "MOD"},
    {0x43, "Polar"},
    {0x44, "Incremental"},
    {0x78, "APPR DEP"},
    {0x4F, "V"},
    {0x3A, "CHF"},
    {0x80, "NC Start"},
    {0x81, "NC Stop"},
};

// "Circle Tangential" and "Screen Management" are the longest names: 17 characters, which with the
// NUL fill the 18 bytes exactly. Some spellings differ from code set 0 ("Increment" against
// "Incremental"), so one table cannot serve both sets.
const std::map<unsigned, std::string> kCodeSet1Names = {
    {0x180, "Softkey 0"},
    {0x181, "Softkey 1"},
    {0x182, "Softkey 2"},
    {0x183, "Softkey 3"},
    {0x184, "Softkey 4"},
    {0x185, "Softkey 5"},
    {0x186, "Softkey 6"},
    {0x187, "Softkey 7"},
    {0x19C, "FBack"},
    {0x19D, "Softkey >>"},
    {0x19E, "Softkey <<"},
    {0x1A0, "\x18"},
    {0x1A1, "\x19"},
    {0x1A2, "<-"},
    {0x1A3, "->"},
    {0x1A8, "Enter"},
    {0x1A9, "No Enter"},
    {0x1AB, "Del"},
    {0x1AC, "End"},
    {0x1AD, "Goto"},
    {0x1AE, "CE"},
    {0x1B0, "X"},
    {0x1B1, "Y"},
    {0x1B2, "Z"},
    {0x1B3, "IV"},
    {0x1B4, "V"},
    {0x1B8, "Polar"},
    {0x1B9, "Increment"},
    {0x1BA, "Q"},
    {0x1BB, "Actpos"},
    {0x1BC, "+/-"},
    {0x1BD, "."},
    {0x1C0, "Manual"},
    {0x1C1, "Teach In"},
    {0x1C2, "Single"},
    {0x1C3, "Auto"},
    {0x1C4, "Edit"},
    {0x1C5, "Handwheel"},
    {0x1C6, "Simulation"},
    {0x1C7, "Mod"},
    {0x1CB, "PGM MGT"},
    {0x1D0, "PGM CALL"},
    {0x1D1, "TOOL DEF"},
    {0x1D2, "TOOL CALL"},
    {0x1D3, "CYCLE DEF"},
    {0x1D4, "CYCLE CALL"},
    {0x1D5, "LBL SET"},
    {0x1D6, "LBL CALL"},
    {0x1D7, "Line"},
    {0x1D8, "Circle"},
    {0x1D9, "Circle Radius"},
    {0x1DA, "Circle Tangential"},
    {0x1DB, "Circle Center"},
    {0x1DC, "RND"},
    {0x1DD, "CHF"},
    {0x1DE, "FK (ZEMK41)"},
    {0x1DF, "Touch Probe"},
    {0x1E0, "Stop"},
    {0x1E1, "APPR/DEP"},
    {0x1EA, "DIA (C12)"},
    {0x1EB, "Screen Management"},
    {0x1EC, "Screen Change"},
    {0x1ED, "Help"},
    {0x1EE, "Info (ZEMK41)"},
    {0x1EF, "Calculator"},
    {0x1F0, "NC Start"},
};

// Every code up to 0xFF of code set 0 outside the three key classes: its table name or "?".
TEST(KeyName, CodeSet0TableAndNothingElse) {
    for (unsigned code = 0; code <= 0xFF; ++code) {
        // In these classes the high byte picks the key, so the bare code is not unknown: 0x51 is
        // "Softkey 0", though the table lacks it and the check below would expect "?".
        if (code >= 0x50 && code <= 0x52) continue;
        auto it = kCodeSet0Names.find(code);
        EXPECT_EQ(name_of(code, 0), it == kCodeSet0Names.end() ? "?" : it->second)
            << std::hex << code;
    }
}

// Every code from 0x100 of code set 1, also with bits above the ninth set.
TEST(KeyName, CodeSet1TableAndNothingElse) {
    for (unsigned code = 0x100; code <= 0x1FF; ++code) {
        auto it = kCodeSet1Names.find(code);
        std::string expected = it == kCodeSet1Names.end() ? "?" : it->second;
        EXPECT_EQ(name_of(code, 1), expected) << std::hex << code;
        // Only the low nine bits count: 0x1A8 becomes 0xFFA8 here and must still be "Enter". The 7
        // shows that a code set other than 0 and 1 is read like 1.
        EXPECT_EQ(name_of(code | 0xFE00, 7), expected) << std::hex << code;
    }
}

TEST(KeyName, KeyClassesAndCharacterKeys) {
    struct Case {
        unsigned code;
        int code_set;
        const char* name;
    };
    // In code set 0 the low byte gives the class and the high byte the key: 0x0351 is key 3 of
    // class 0x51. A high byte on a table code makes it unknown, so 0x77 is "End" but 0x0177 is
    // "?". Code set 1 drops the bits above the ninth instead: 0x3F0 becomes 0x1F0, "NC Start".
    const Case cases[] = {
        // code set 0: character keys in the high byte of class 0x50
        {0x4150, 0, "A"},
        {0x0050, 0, ""},
        {0x0A50, 0, "Return"},
        {0x0850, 0, "Backspace"},
        // softkeys, class 0x51
        {0x0051, 0, "Softkey 0"},
        {0x0351, 0, "Softkey 3"},
        {0x0751, 0, "Softkey 7"},
        {0x0851, 0, "Softkey <<"},
        {0x0951, 0, "Softkey >>"},
        {0x0A51, 0, "Softkey >>"},
        {0x0B51, 0, "?"},
        {0x4151, 0, "?"},
        // screen keys, class 0x52
        {0x0052, 0, "Switch Screen"},
        {0x0152, 0, "Split Screen"},
        {0x0252, 0, "?"},
        // codes above 0xFF of no class, and the table's codes with a high byte
        {0x0100, 0, "?"},
        {0x0177, 0, "?"},
        {0x0180, 0, "?"},
        // code set 1 below 0x100: Return, Backspace, the character itself
        {0x041, 1, "A"},
        {0x00A, 1, "Return"},
        {0x008, 1, "Backspace"},
        {0x000, 1, ""},
        {0x3F0, 1, "NC Start"},
        {0x241, 1, "A"},
    };
    for (const Case& c : cases) {
        // An empty name, as for character 0, is a result of its own and differs from the "?" of an
        // unknown code.
        EXPECT_EQ(name_of(c.code, c.code_set), c.name)
            << std::hex << c.code << " set " << c.code_set;
    }
}

// No code of either set writes more than the 18-byte buffer.
TEST(KeyName, EveryCodeFitsTheBuffer) {
    // The counter must be wider than 16 bits, or it would wrap from 0xFFFF to 0 and the loop would
    // not end.
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        name_of(code, 0);
        name_of(code, 1);
    }
}

}  // namespace

namespace {

TEST(PcKeyNames, FunctionCursorControlAndOtherKeys) {
    // Values from 256 on are 256 plus a scan code, smaller ones are character codes. So 18 is
    // Ctrl-R, R being the 18th letter, while 9 and 27 go by Tab and Esc instead of a Ctrl name.
    const std::pair<int, const char*> cases[] = {
        {256 + 0x3F, "F5"},   {256 + 0x44, "F10"}, {256 + 0x68, "Alt-F1"},
        {256 + 0x51, "PgDn"}, {256 + 0x52, "Ins"}, {18, "Ctrl-R"},
        {9, "Tab"},           {27, "Esc"},         {'x', "x"},
        {256 + 0x7F, "?"},    {200, "?"},          {0, "?"},
    };
    for (const auto& [code, name] : cases) {
        // There are no spare bytes here: the name and its NUL must fit the promised size.
        char out[kTxtKeyNameSize];
        txt_pc_key_name(out, code);
        EXPECT_STREQ(out, name) << code;
    }
}

}  // namespace
