// SPDX-License-Identifier: Apache-2.0
// Names of the PC's keys as the keyboard reports them, for the key lines of a program.
#include <cstdio>

#include "display/display.h"

namespace {

struct PcKeyName {
    int code;
    const char* name;
};

// Key codes above 255 are 256 plus the PC scan code.
constexpr int kScan = 256;

constexpr PcKeyName kPcKeys[] = {
    {8, "Backspace"},
    {9, "Tab"},
    {13, "Enter"},
    {27, "Esc"},
    {32, "Space"},
    {kScan + 0x0F, "Shift-Tab"},
    {kScan + 0x3B, "F1"},
    {kScan + 0x3C, "F2"},
    {kScan + 0x3D, "F3"},
    {kScan + 0x3E, "F4"},
    {kScan + 0x3F, "F5"},
    {kScan + 0x40, "F6"},
    {kScan + 0x41, "F7"},
    {kScan + 0x42, "F8"},
    {kScan + 0x43, "F9"},
    {kScan + 0x44, "F10"},
    {kScan + 0x48, "Up"},
    {kScan + 0x50, "Down"},
    {kScan + 0x4B, "Left"},
    {kScan + 0x4D, "Right"},
    {kScan + 0x47, "Home"},
    {kScan + 0x4F, "End"},
    {kScan + 0x49, "PgUp"},
    {kScan + 0x51, "PgDn"},
    {kScan + 0x52, "Ins"},
    {kScan + 0x53, "Del"},
    {kScan + 0x68, "Alt-F1"},
    {kScan + 0x69, "Alt-F2"},
};

}  // namespace

void txt_pc_key_name(char* out, int code) {
    for (const PcKeyName& key : kPcKeys) {
        if (key.code == code) {
            std::snprintf(out, kTxtKeyNameSize, "%s", key.name);
            return;
        }
    }
    if (code > 0 && code < ' ') {
        std::snprintf(out, kTxtKeyNameSize, "Ctrl-%c", '@' + code);
    } else if (code > ' ' && code < 127) {
        std::snprintf(out, kTxtKeyNameSize, "%c", code);
    } else {
        std::snprintf(out, kTxtKeyNameSize, "?");
    }
}
