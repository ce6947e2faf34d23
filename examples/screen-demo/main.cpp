// SPDX-License-Identifier: Apache-2.0
// screen-demo: the text-screen toolkit on a terminal. A framed window, a box with a line
// input, then the keys pressed with their PC codes and the names of the control's keys they
// stand for here. Esc ends it; what was typed is printed on the main screen afterwards.
//
//   build/bin/screen-demo
#include <cstdio>

#include "display/display.h"
#include "platform/keyboard.h"
#include "platform/restore.h"
#include "screen/window.h"

namespace {

constexpr std::uint16_t kDesk = 0x17;       // light grey on blue
constexpr std::uint16_t kFrame = 0x1F;      // white on blue
constexpr std::uint16_t kBoxAttr = 0x1E;    // yellow on blue
constexpr std::uint16_t kField = 0x70;      // black on light grey
constexpr std::uint16_t kStatus = 0x30;     // black on cyan
constexpr std::uint16_t kHighlight = 0x8F;  // white, blinking

constexpr int kNameLength = 24;
constexpr int kEscape = 27;
constexpr int kExitSignalled = 1;

// The list of keys: rows 13 to 20 of the window, scrolled up as keys come.
constexpr std::uint16_t kListLeft = 6;
constexpr std::uint16_t kListRight = 73;
constexpr std::uint16_t kListTop = 13;
constexpr std::uint16_t kListBottom = 20;

struct PcKey {
    int code;
    const char* name;
    std::uint16_t control_key;  // the control's key (code set 1) it stands for, 0 for none
};

// PC keys by their codes (256 + scan code for keys without a character).
constexpr int kScan = kPlatKeyBase;
constexpr PcKey kPcKeys[] = {
    {8, "Backspace", 0x008},        {9, "Tab", 0},
    {13, "Enter", 0x1A8},           {kScan + 0x0F, "Shift-Tab", 0},
    {kScan + 0x3B, "F1", 0x180},    {kScan + 0x3C, "F2", 0x181},
    {kScan + 0x3D, "F3", 0x182},    {kScan + 0x3E, "F4", 0x183},
    {kScan + 0x3F, "F5", 0x184},    {kScan + 0x40, "F6", 0x185},
    {kScan + 0x41, "F7", 0x186},    {kScan + 0x42, "F8", 0x187},
    {kScan + 0x43, "F9", 0x19E},    {kScan + 0x44, "F10", 0x19D},
    {kScan + 0x48, "Up", 0x1A0},    {kScan + 0x50, "Down", 0x1A1},
    {kScan + 0x4B, "Left", 0x1A2},  {kScan + 0x4D, "Right", 0x1A3},
    {kScan + 0x47, "Home", 0x1AD},  {kScan + 0x4F, "End", 0x1AC},
    {kScan + 0x49, "PgUp", 0},      {kScan + 0x51, "PgDn", 0},
    {kScan + 0x52, "Insert", 0},    {kScan + 0x53, "Delete", 0x1AB},
    {kScan + 0x8D, "Ctrl-Up", 0},   {kScan + 0x91, "Ctrl-Down", 0},
    {kScan + 0x73, "Ctrl-Left", 0}, {kScan + 0x74, "Ctrl-Right", 0},
    {kScan + 0x54, "Shift-F1", 0},  {kScan + 0x5E, "Ctrl-F1", 0},
    {kScan + 0x68, "Alt-F1", 0},    {kScan + 0x2D, "Alt-X", 0},
};

void draw_desk() {
    scr_clear(kDesk);
    scr_put_field(0, 24, 80, kStatus, " Enter ends the line  Esc ends the demo");
}

void draw_list_head() {
    scr_put_text(kListLeft, kListTop - 2, kFrame, "Keys pressed (Esc ends):");
    scr_put_field(kListLeft, kListTop - 1, 62, kBoxAttr, "PC key       code       control key");
}

// One line of the key list: the PC key, its code and the control's key it stands for.
void show_key(int code) {
    char line[80];
    const PcKey* known = nullptr;
    for (const PcKey& k : kPcKeys) {
        if (k.code == code) known = &k;
    }
    char control[kTxtKeyNameSize] = "-";
    char pc[16];
    if (known) {
        std::snprintf(pc, sizeof pc, "%s", known->name);
        if (known->control_key) txt_key_name(control, known->control_key, 1);
    } else if (code < kPlatKeyBase) {
        std::snprintf(pc, sizeof pc, "'%c'", code);
        txt_key_name(control, static_cast<std::uint16_t>(code), 1);
    } else {
        std::snprintf(pc, sizeof pc, "scan 0x%02X", code - kPlatKeyBase);
    }
    if (code >= kPlatKeyBase) {
        std::snprintf(line, sizeof line, "%-12s 256+0x%02X   %s", pc, code - kPlatKeyBase, control);
    } else {
        std::snprintf(line, sizeof line, "%-12s %-10d %s", pc, code, control);
    }
    scr_scroll_up(kListLeft, kListTop, kListRight, kListBottom, kDesk);
    scr_put_field(kListLeft, kListBottom, kListRight - kListLeft + 1, kDesk, line);
}

void print_utf8(const char* label, const char* text) {
    char out[4 * 80];
    txt_to_utf8(text, out, sizeof out);
    std::printf("%s%s\n", label, out);
}

}  // namespace

int main() {
    plat_restore_install_signals(kExitSignalled);
    scr_init_video();
    scr_terminal_open();
    draw_desk();

    static ScrWindow window;
    scr_window_open(window, 3, 1, 22, 74, " ZEM screen toolkit ", kFrame, kDesk);
    scr_box(5, 3, 5, 40, kBoxAttr, 0);
    scr_put_text(7, 4, kBoxAttr, "Your name:");
    scr_put_field(7, 5, kNameLength, kField, "");
    scr_put_text(48, 4, kHighlight, "\x10 blinking \x11");
    char date[kTxtDateSize];
    char clock[kTxtTimeSize];
    txt_time_stamp(826034829, date, clock);
    scr_put_text(48, 5, kDesk, "A control's time:");
    scr_put_text(48, 6, kDesk, date);
    scr_put_text(60, 6, kDesk, clock);

    scr_goto(7, 5);
    char name[kNameLength + 1];
    int length = scr_input_line(name, kNameLength, 0);
    char typed[80];
    std::snprintf(typed, sizeof typed, length < 0 ? "Input cancelled" : "Typed: %s", name);
    scr_put_field(7, 9, 60, kFrame, typed);

    draw_list_head();
    scr_goto(kScrColumns, kScrRows);  // no cursor while keys are listed
    int keys = 0;
    for (;;) {
        int key = plat_wait_key();
        if (key < 0 || key == kEscape) break;
        show_key(key);
        ++keys;
    }
    scr_window_close(window);
    scr_terminal_close();

    print_utf8("Name: ", length < 0 ? "" : name);
    std::printf("Keys: %d\n", keys);
    return 0;
}
