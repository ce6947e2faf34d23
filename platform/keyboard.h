// SPDX-License-Identifier: Apache-2.0
// The keyboard as the library sees it: a key can be waiting, and can be read without echo.
// On a terminal, standard input is put into non-canonical, no-echo mode (Enter arriving as
// 13) while keys are polled and put back on every exit path; its bytes go through the key
// decoder (key_decoder.h). When standard input is not a terminal its bytes are the keys.
// End of input is never a waiting key.
#pragma once

#include <cstdint>

#include "platform/clock.h"

// Key codes above 255 are 256 plus the PC scan code (arrow and function keys).
constexpr int kPlatKeyBase = 256;
// The Esc key, which stops a long operation or a wait.
constexpr int kPlatKeyEscape = 27;

// A keyboard is a wake source of the clock's wait: ready while a key waits.
class PlatKeyboard : public PlatWakeSource {
   public:
    virtual bool key_waiting() = 0;
    // The next key, or 0 when none waits.
    virtual int read_key() = 0;
    // True once the input has ended and no key is left.
    virtual bool at_end() = 0;
    // True when the keys come from a person at a terminal, who can press one at any time;
    // false for keys that a script wrote ahead (a pipe, a file).
    virtual bool interactive() { return true; }
    // A descriptor that polls readable when a key may have come; -1 when there is none to
    // watch (end of input, or a keyboard that is not a descriptor).
    int wait_fd() override = 0;

    bool ready() override { return key_waiting(); }
};

// The keyboard in use: standard input unless a test installed another.
PlatKeyboard& plat_keyboard();
void plat_set_keyboard(PlatKeyboard* keyboard);  // null puts standard input back

// A key poll first does the idle work (the text screen draws itself).
inline bool plat_key_waiting() {
    plat_idle();
    return plat_keyboard().key_waiting();
}
inline int plat_read_key() {
    plat_idle();
    return plat_keyboard().read_key();
}

// Waits for a key and reads it; -1 at end of input. Sleeps in the clock's wait primitive.
int plat_wait_key();

// Puts the terminal back as it was found (also called at exit and on fatal signals).
void plat_keyboard_restore();

// Puts the terminal back while the program is stopped (Ctrl-Z), and key mode again once it
// goes on. Safe in a signal handler. Errors: none.
void plat_keyboard_suspend();
void plat_keyboard_resume();
