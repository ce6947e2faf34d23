// SPDX-License-Identifier: Apache-2.0
// The text screen's buffer as one record, and the renderer that turns the difference between
// two such records into VT sequences for a terminal. The renderer uses no allocation, no
// locks and no library output, so it also runs inside a signal handler (a resize or `fg`).
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/screen.h"

// The cells are row by row, `columns` of them to a row, rows x columns of them in use.
struct ScrFrame {
    std::uint16_t cells[kScrMaxCells];
    std::uint16_t columns = kScrColumns;
    std::uint16_t rows = kScrRows;
    std::uint16_t cursor_col;
    std::uint16_t cursor_row;
    std::uint8_t blink;   // 1: attribute bit 7 blinks; 0: it selects a bright background
    std::uint32_t bells;  // beeps so far
};

// The screen's buffer: spaces in light grey on black, the cursor at 0, 0, blink on.
ScrFrame& scr_frame();

// What a terminal shows, as far as the renderer knows.
struct ScrTermView {
    ScrFrame frame;
    int attribute = -1;   // the attribute of the last SGR sent, -1 unknown
    int cursor_col = -1;  // where the terminal's cursor is, -1 unknown
    int cursor_row = -1;
    bool cursor_shown = true;
};

// Bytes on their way to the terminal: collected in a fixed buffer and handed to `sink` when it
// fills and at scr_output_finish.
struct ScrOutput {
    using Sink = void (*)(const char* bytes, std::size_t count, void* context);
    static constexpr std::size_t kCapacity = 4096;

    Sink sink = nullptr;
    void* context = nullptr;
    char buffer[kCapacity];
    std::size_t used = 0;
};

void scr_output_bytes(ScrOutput& out, const char* bytes, std::size_t count);
void scr_output_finish(ScrOutput& out);

// Writes to `out` what turns a terminal of `columns` x `rows` that shows `shown` into one that
// shows `target`, and records the result in `shown`. `full` clears the terminal and draws
// every cell, and takes the terminal's cursor for shown (a terminal that was given back to
// the shell and taken up again shows it); a change of the frame's size draws it all too. Cells
// beyond the terminal's size are not drawn; the cursor is hidden when it is off the screen. Errors:
// none.
void scr_render(ScrTermView& shown, const ScrFrame& target, bool full, unsigned columns,
                unsigned rows, ScrOutput& out);
