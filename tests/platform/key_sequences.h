// SPDX-License-Identifier: Apache-2.0
// What terminals send for keys, and the key codes the keyboard must give for them: the
// sequences of xterm (TERM=xterm, also most terminal emulators), of tmux and screen (TERM=screen
// or tmux-256color, inside a tmux pane) and of the Linux console.
#pragma once

#include <string>
#include <vector>

#include "platform/keyboard.h"

struct KeySequence {
    const char* terminal;
    std::string bytes;
    std::vector<int> keys;  // empty: dropped without a trace
};

constexpr int kScan = kPlatKeyBase;

inline const std::vector<KeySequence>& key_sequences() {
    static const std::vector<KeySequence> table = {
        // xterm, cursor keys in normal and in application mode
        {"xterm", "\x1b[A", {kScan + 0x48}},
        {"xterm", "\x1b[B", {kScan + 0x50}},
        {"xterm", "\x1b[C", {kScan + 0x4D}},
        {"xterm", "\x1b[D", {kScan + 0x4B}},
        {"xterm", "\x1bOA", {kScan + 0x48}},
        {"xterm", "\x1bOD", {kScan + 0x4B}},
        {"xterm", "\x1b[H", {kScan + 0x47}},
        {"xterm", "\x1b[F", {kScan + 0x4F}},
        {"xterm", "\x1bOH", {kScan + 0x47}},
        {"xterm", "\x1bOF", {kScan + 0x4F}},
        {"xterm", "\x1b[2~", {kScan + 0x52}},
        {"xterm", "\x1b[3~", {kScan + 0x53}},
        {"xterm", "\x1b[5~", {kScan + 0x49}},
        {"xterm", "\x1b[6~", {kScan + 0x51}},
        // function keys
        {"xterm", "\x1bOP", {kScan + 0x3B}},
        {"xterm", "\x1bOQ", {kScan + 0x3C}},
        {"xterm", "\x1bOR", {kScan + 0x3D}},
        {"xterm", "\x1bOS", {kScan + 0x3E}},
        {"xterm", "\x1b[15~", {kScan + 0x3F}},
        {"xterm", "\x1b[17~", {kScan + 0x40}},
        {"xterm", "\x1b[18~", {kScan + 0x41}},
        {"xterm", "\x1b[19~", {kScan + 0x42}},
        {"xterm", "\x1b[20~", {kScan + 0x43}},
        {"xterm", "\x1b[21~", {kScan + 0x44}},
        {"xterm", "\x1b[23~", {kScan + 0x85}},
        {"xterm", "\x1b[24~", {kScan + 0x86}},
        // with Shift, Ctrl and Alt
        {"xterm", "\x1b[1;2P", {kScan + 0x54}},   // Shift-F1
        {"xterm", "\x1b[1;5P", {kScan + 0x5E}},   // Ctrl-F1
        {"xterm", "\x1b[1;3P", {kScan + 0x68}},   // Alt-F1
        {"xterm", "\x1b[15;2~", {kScan + 0x58}},  // Shift-F5
        {"xterm", "\x1b[15;5~", {kScan + 0x62}},  // Ctrl-F5
        {"xterm", "\x1b[21;3~", {kScan + 0x71}},  // Alt-F10
        {"xterm", "\x1b[21;7~", {kScan + 0x71}},  // Ctrl-Alt-F10: Alt counts
        {"xterm", "\x1b[1;5A", {kScan + 0x8D}},   // Ctrl-Up
        {"xterm", "\x1b[1;5B", {kScan + 0x91}},   // Ctrl-Down
        {"xterm", "\x1b[1;5D", {kScan + 0x73}},   // Ctrl-Left
        {"xterm", "\x1b[1;5C", {kScan + 0x74}},   // Ctrl-Right
        {"xterm", "\x1b[1;2A", {kScan + 0x48}},   // Shift-Up: as Up on the PC
        {"xterm", "\x1b[1;3D", {kScan + 0x9B}},   // Alt-Left
        {"xterm", "\x1b[1;5H", {kScan + 0x77}},   // Ctrl-Home
        {"xterm", "\x1b[1;5F", {kScan + 0x75}},   // Ctrl-End
        {"xterm", "\x1b[5;5~", {kScan + 0x84}},   // Ctrl-PgUp
        {"xterm", "\x1b[3;5~", {kScan + 0x93}},   // Ctrl-Delete
        {"xterm", "\x1b[Z", {kScan + 0x0F}},      // Shift-Tab
        {"xterm", "\x1bx", {kScan + 0x2D}},       // Alt-x
        {"xterm", "\x1bQ", {kScan + 0x10}},       // Alt-Shift-q
        {"xterm",
         "\x1b"
         "1",
         {kScan + 0x78}},            // Alt-1
        {"xterm", "\x1bOM", {13}},   // keypad Enter
        {"xterm", "\x1bOq", {'1'}},  // keypad 1 in application mode
        // characters
        {"xterm", "\r", {13}},
        {"xterm", "\x7f", {8}},
        {"xterm", "\b", {8}},
        {"xterm", "\t", {9}},
        {"xterm", "a", {'a'}},
        {"xterm", std::string(1, '\0'), {kScan + 0x03}},  // Ctrl-Space: never key 0, "none"
        {"xterm", "\xc3\xbc", {0x81}},                    // u umlaut
        {"xterm", "\xc3\x9f", {0xE1}},                    // sharp s
        {"xterm", "\xc2\xb0", {0xF8}},                    // degree sign
        {"xterm", "\xe2\x95\x90", {0xCD}},                // a box-drawing line
        {"xterm", "\xe2\x82\xac", {}},                    // the euro sign is not in the code page
        {"xterm", "\xf0\x9f\x98\x80", {}},                // nor is an emoji
        // sequences no PC key stands for: dropped, never an Esc
        {"xterm", "\x1b[200~", {}},   // start of a bracketed paste
        {"xterm", "\x1b[I", {}},      // focus in
        {"xterm", "\x1b[?1;2c", {}},  // a device attributes answer
        {"xterm", "\x1b[99~", {}},
        {"xterm", "\x1b[E", {}},        // keypad 5
        {"xterm", "\x1b[27;5;9~", {}},  // a modifyOtherKeys report
        {"xterm", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12A", {}},
        {"xterm", "\x1b,", {}},  // Alt and a key without an Alt code
        // a sequence cut short by a key: the sequence is dropped, the key counts
        {"xterm", "\x1b[1;\r", {13}},
        {"xterm",
         "\xc3"
         "a",
         {'a'}},
        // tmux and screen
        {"tmux", "\x1b[1~", {kScan + 0x47}},  // Home
        {"tmux", "\x1b[4~", {kScan + 0x4F}},  // End
        {"tmux", "\x1bOA", {kScan + 0x48}},
        {"tmux", "\x1bOB", {kScan + 0x50}},
        {"tmux", "\x1bOP", {kScan + 0x3B}},
        {"tmux", "\x1b[15~", {kScan + 0x3F}},
        {"tmux", "\x1b[1;5A", {kScan + 0x8D}},
        {"tmux", "\x1b[1;3C", {kScan + 0x9D}},
        {"tmux", "\x1b[Z", {kScan + 0x0F}},
        {"tmux", "\x1b[3~", {kScan + 0x53}},
        // the Linux console and rxvt
        {"linux", "\x1b[[A", {kScan + 0x3B}},
        {"linux", "\x1b[[E", {kScan + 0x3F}},
        {"linux", "\x1b[11~", {kScan + 0x3B}},
        {"rxvt", "\x1b[7~", {kScan + 0x47}},
        {"rxvt", "\x1b[8~", {kScan + 0x4F}},
        // Esc followed by Esc, or by a control character, is two keys
        {"xterm", "\x1b\x1b[A", {27, kScan + 0x48}},
        {"xterm", "\x1b\r", {27, 13}},
    };
    return table;
}
