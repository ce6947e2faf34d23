// SPDX-License-Identifier: Apache-2.0
// The renderer: the cells that differ between what the terminal shows and the buffer are
// drawn with cursor positioning (CUP), colours (SGR) and the characters in UTF-8.
#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "screen/frame.h"

namespace {

// CGA colour order (blue, green, cyan, red, magenta, brown, grey) in the ANSI colour order
// (red, green, yellow, blue, magenta, cyan, white).
constexpr unsigned kCgaToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr unsigned kBrightForeground = 0x08;
constexpr unsigned kAttributeBit7 = 0x80;
constexpr unsigned kMaxBellsAtOnce = 3;

constexpr char kClear[] = "\x1b[0m\x1b[2J";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";

void put(ScrOutput& out, const char* text) {
    scr_output_bytes(out, text, std::strlen(text));
}

void put_number(ScrOutput& out, unsigned value) {
    char digits[10];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::reverse(digits, digits + n);
    scr_output_bytes(out, digits, n);
}

// Cursor position: ESC [ row ; column H, counted from 1.
void move_to(ScrTermView& shown, ScrOutput& out, unsigned column, unsigned row) {
    if (shown.cursor_col == static_cast<int>(column) && shown.cursor_row == static_cast<int>(row))
        return;
    put(out, "\x1b[");
    put_number(out, row + 1);
    put(out, ";");
    put_number(out, column + 1);
    put(out, "H");
    shown.cursor_col = static_cast<int>(column);
    shown.cursor_row = static_cast<int>(row);
}

// Colours of a cell attribute: SGR 30-37 or 90-97 for the foreground, 40-47 for the
// background, and bit 7 as blink (SGR 5) or as a bright background (SGR 100-107).
void set_attribute(ScrTermView& shown, ScrOutput& out, unsigned attribute, bool blink) {
    if (shown.attribute == static_cast<int>(attribute)) return;
    unsigned fg = kCgaToAnsi[attribute & 0x07u];
    unsigned bg = kCgaToAnsi[(attribute >> 4) & 0x07u];
    bool bit7 = (attribute & kAttributeBit7) != 0;
    put(out, "\x1b[0;");
    put_number(out, ((attribute & kBrightForeground) ? 90 : 30) + fg);
    put(out, ";");
    put_number(out, ((bit7 && !blink) ? 100 : 40) + bg);
    if (bit7 && blink) put(out, ";5");
    put(out, "m");
    shown.attribute = static_cast<int>(attribute);
}

void draw_cell(ScrTermView& shown, ScrOutput& out, const ScrFrame& target, unsigned column,
               unsigned row, unsigned columns, bool& cursor_hidden) {
    if (!cursor_hidden && shown.cursor_shown) {
        put(out, kHideCursor);
        shown.cursor_shown = false;
    }
    cursor_hidden = true;
    std::uint16_t cell = target.cells[row * target.columns + column];
    move_to(shown, out, column, row);
    set_attribute(shown, out, cell >> 8, target.blink != 0);
    char utf8[kPlatCp437Utf8Max];
    scr_output_bytes(out, utf8, plat_cp437_to_utf8(static_cast<std::uint8_t>(cell), utf8));
    // Without autowrap the cursor stays on the last column; elsewhere it moves one right.
    if (column + 1 < columns) {
        ++shown.cursor_col;
    } else {
        shown.cursor_col = -1;
    }
}

void place_cursor(ScrTermView& shown, ScrOutput& out, const ScrFrame& target, unsigned columns,
                  unsigned rows) {
    unsigned col = target.cursor_col;
    unsigned row = target.cursor_row;
    bool visible = col < target.columns && row < target.rows && col < columns && row < rows;
    if (visible) {
        move_to(shown, out, col, row);
        if (!shown.cursor_shown) put(out, kShowCursor);
        shown.cursor_shown = true;
    } else if (shown.cursor_shown) {
        put(out, kHideCursor);
        shown.cursor_shown = false;
    }
}

void ring_bells(ScrTermView& shown, ScrOutput& out, const ScrFrame& target) {
    std::uint32_t pending = target.bells - shown.frame.bells;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(pending, kMaxBellsAtOnce); ++i) {
        put(out, "\a");
    }
    shown.frame.bells = target.bells;
}

}  // namespace

void scr_output_bytes(ScrOutput& out, const char* bytes, std::size_t count) {
    while (count > 0) {
        if (out.used == ScrOutput::kCapacity) {
            if (out.sink) out.sink(out.buffer, out.used, out.context);
            out.used = 0;
        }
        std::size_t n = std::min(count, ScrOutput::kCapacity - out.used);
        std::memcpy(out.buffer + out.used, bytes, n);
        out.used += n;
        bytes += n;
        count -= n;
    }
}

void scr_output_finish(ScrOutput& out) {
    if (out.used > 0 && out.sink) out.sink(out.buffer, out.used, out.context);
    out.used = 0;
}

void scr_render(ScrTermView& shown, const ScrFrame& target, bool full, unsigned columns,
                unsigned rows, ScrOutput& out) {
    // A changed blink setting changes how every cell with bit 7 looks.
    if (shown.frame.blink != target.blink) full = true;
    // Cells of another size are in other places.
    if (shown.frame.columns != target.columns || shown.frame.rows != target.rows) full = true;
    if (full) {
        put(out, kClear);
        shown.attribute = -1;
        // The terminal may show its cursor again (the shell had it after Ctrl-Z): hide it
        // anew if the screen wants it hidden.
        shown.cursor_shown = true;
        shown.cursor_col = -1;
        shown.cursor_row = -1;
    }
    bool cursor_hidden = false;
    unsigned draw_rows = std::min<unsigned>(rows, target.rows);
    unsigned draw_cols = std::min<unsigned>(columns, target.columns);
    for (unsigned row = 0; row < draw_rows; ++row) {
        for (unsigned col = 0; col < draw_cols; ++col) {
            unsigned i = row * target.columns + col;
            if (full || shown.frame.cells[i] != target.cells[i]) {
                draw_cell(shown, out, target, col, row, columns, cursor_hidden);
            }
        }
    }
    std::memcpy(shown.frame.cells, target.cells,
                sizeof target.cells[0] * target.columns * target.rows);
    shown.frame.columns = target.columns;
    shown.frame.rows = target.rows;
    shown.frame.blink = target.blink;
    shown.frame.cursor_col = target.cursor_col;
    shown.frame.cursor_row = target.cursor_row;
    ring_bells(shown, out, target);
    place_cursor(shown, out, target, columns, rows);
}
