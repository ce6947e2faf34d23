// SPDX-License-Identifier: Apache-2.0
// Names of the control's key codes.
#include <cstdio>

#include "display/display.h"

namespace {

// Turns a key code into a short name through two lookup tables and a few computed cases. The entry
// point first stores "?" in the caller's buffer, then hands the code to one helper per code set; a
// helper writes only where it finds a name, so the "?" survives for other codes. Code set 0 splits
// the 16-bit code into a class and a key number before trying its table, while code set 1 keeps
// nine bits and lets the top one choose between table and character. Nothing is kept between
// calls.
struct KeyName {
    std::uint16_t code;
    const char* name;
};

// The PC character set's up and down arrows.
constexpr char kArrowUp[] = "\x18";
constexpr char kArrowDown[] = "\x19";

// Code set 0, codes up to 0xFF. Searched from the top; the first row with the code wins.
constexpr KeyName kTableA[] = {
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
    {0x58, kArrowUp},
    {0x48, "Manual"},
    {0x49, "Pos. Hand"},
    {0x4A, "Step"},
    {0x4B, "Auto"},
    {0x4C, "Edit"},
    {0x67, kArrowDown},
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
};

// Code set 1, codes 0x100 to 0x1FF.
constexpr KeyName kTableB[] = {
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
    {0x1A0, kArrowUp},
    {0x1A1, kArrowDown},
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

// Key classes of code set 0, in the code's low byte; the high byte says which key.
constexpr unsigned kClassCharacter = 0x50;
constexpr unsigned kClassSoftkey = 0x51;
constexpr unsigned kClassScreen = 0x52;
constexpr unsigned kSoftkeyBack = 8;     // "Softkey <<"
constexpr unsigned kSoftkeyForward = 9;  // "Softkey >>", as is 0x0A
constexpr unsigned kSoftkeyForwardAlso = 0x0A;
// Compared with the whole 16-bit code, not the low byte alone, so 0x0180 in code set 0 stays "?".
constexpr std::uint16_t kNcStart = 0x80;
constexpr std::uint16_t kNcStop = 0x81;
constexpr unsigned kCodeSet1Mask = 0x1FF;
constexpr unsigned kCodeSet1Table = 0x100;

constexpr unsigned kReturn = 0x0A;
constexpr unsigned kBackspace = 0x08;

// Needs a buffer of kTxtKeyNameSize bytes; a longer name would be cut to 17 characters and still
// end in a NUL.
void put(char* out, const char* name) {
    std::snprintf(out, kTxtKeyNameSize, "%s", name);
}

// A text of the one character `c`; code 0 gives an empty text.
void put_char(char* out, unsigned c) {
    out[0] = static_cast<char>(c);
    out[1] = '\0';
}

// N is deduced from the array, so a table has no count or end row to maintain, and code 0 is an
// ordinary key ("Gr Mod" in kTableA). Without a match `out` is left untouched, which keeps the "?"
// already there.
template <std::size_t N>
bool put_from(char* out, const KeyName (&table)[N], unsigned code) {
    for (const KeyName& row : table) {
        if (row.code == code) {
            put(out, row.name);
            return true;
        }
    }
    return false;
}

// A character key: Return, Backspace or the character itself.
void put_character_key(char* out, unsigned c) {
    if (c == kReturn) {
        put(out, "Return");
    } else if (c == kBackspace) {
        put(out, "Backspace");
    } else {
        put_char(out, c);
    }
}

void name_code_set_1(char* out, unsigned code) {
    // Higher bits are dropped before the choice: 0x3A8 becomes 0x1A8 and gives "Enter", 0x241
    // becomes 0x41 and gives "A".
    code &= kCodeSet1Mask;
    if (code >= kCodeSet1Table) {
        put_from(out, kTableB, code);
    } else {
        put_character_key(out, code);
    }
}

// The class tests come before the table because a class code with high byte 0 is also below 0x100:
// 0x0051 is "Softkey 0". Likewise 0x0351 splits into low 0x51 and high 3, giving "Softkey 3", and
// 0x4150 gives "A".
void name_code_set_0(char* out, std::uint16_t code) {
    unsigned low = code & 0xFFu;
    unsigned high = code >> 8;
    if (low == kClassCharacter) {
        put_character_key(out, high);
    } else if (low == kClassSoftkey) {
        // A key number above 0x0A matches no branch and keeps the "?".
        if (high < kSoftkeyBack) {
            std::snprintf(out, kTxtKeyNameSize, "Softkey %u", high);
        } else if (high == kSoftkeyBack) {
            put(out, "Softkey <<");
        } else if (high == kSoftkeyForward || high == kSoftkeyForwardAlso) {
            put(out, "Softkey >>");
        }
    } else if (low == kClassScreen) {
        if (high == 0) put(out, "Switch Screen");
        if (high == 1) put(out, "Split Screen");
    } else if (code == kNcStart) {
        put(out, "NC Start");
    } else if (code == kNcStop) {
        put(out, "NC Stop");
    } else if (code <= 0xFF) {
        // A code above 0xFF outside the classes is not looked up: 0x0177 keeps "?" although its
        // low byte is that of "End".
        put_from(out, kTableA, code);
    }
}

}  // namespace

void txt_key_name(char* out, std::uint16_t code, int code_set) {
    // Must come before the helpers, which do not report an unknown code: 0x1FF in code set 1
    // matches no row and leaves this text.
    put(out, "?");
    if (code_set != 0) {
        name_code_set_1(out, code);
    } else {
        name_code_set_0(out, code);
    }
}
