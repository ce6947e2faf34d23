// SPDX-License-Identifier: Apache-2.0
// Standard output as a full-screen text display: the alternate screen with autowrap off while
// the display is open, and the terminal put back (attributes, cursor shown, autowrap, main
// screen) when it is closed, at exit and on the signals that end the program (see restore.h).
// Ctrl-Z leaves the display and puts the terminal back before the program stops; `fg` enters
// it again and asks for a full repaint, as does a change of the window size.
#pragma once

#include <cstddef>

// Draws the whole screen anew after the terminal was cleared. It is called from a signal
// handler (SIGWINCH, SIGCONT, after SIGTSTP), so it may only use calls that are safe there.
using PlatRepaintFn = void (*)();

struct PlatTerminalSize {
    unsigned columns = 0;
    unsigned rows = 0;
};

// Opens the display when standard output is a terminal. Returns true when it is open (also
// when it already was), false when standard output is not a terminal (nothing is written).
// Errors: false as said.
bool plat_terminal_open(PlatRepaintFn repaint);

// Puts the terminal back and removes the signal handlers that the display installed.
// Errors: none; without an open display it does nothing.
void plat_terminal_close();

// True while the display is open (and not suspended by Ctrl-Z).
bool plat_terminal_active();

// Writes all `count` bytes to the display, retrying after interruptions. Safe in a signal
// handler. Errors: none; bytes that the terminal does not take (it has gone) are dropped.
void plat_terminal_write(const char* bytes, std::size_t count);

// The terminal's size; 80 x 25 when it cannot tell. Safe in a signal handler. Errors: none.
PlatTerminalSize plat_terminal_size();
