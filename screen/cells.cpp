// SPDX-License-Identifier: Apache-2.0
// The cell buffer and the writers that put characters and attributes into it.
#include <algorithm>

#include "screen/frame.h"
#include "screen/screen.h"

namespace {

// Owns the single frame that the screen functions draw into, with the bounds-checked reader and
// writers over it. A write only changes cells in memory; scr_render later compares them with what
// the terminal shows and sends the difference. Cells are packed row by row at the column count in
// use, so the place of a cell depends on that count, and a size change blanks the contents.
constexpr std::uint16_t kBlankCell = 0x0720;  // a space, light grey on black

ScrFrame make_start_frame() {
    ScrFrame f{};
    for (std::uint16_t& cell : f.cells) cell = kBlankCell;
    f.blink = 1;
    return f;
}

ScrFrame frame = make_start_frame();

bool on_screen(unsigned column, unsigned row) {
    return column < frame.columns && row < frame.rows;
}

// Does no check of its own: callers test the position first. At 80 columns, column 5 of row 2 is
// index 165.
std::uint16_t& cell_at(unsigned column, unsigned row) {
    return frame.cells[row * frame.columns + column];
}

// The high byte of the attribute is dropped: attribute 0x1F with 'A' (0x41) gives 0x1F41.
std::uint16_t make_cell(std::uint16_t attribute, std::uint8_t character) {
    return static_cast<std::uint16_t>((attribute & 0xFFu) << 8 | character);
}

std::uint16_t with_character(std::uint16_t cell, std::uint8_t character) {
    return static_cast<std::uint16_t>((cell & 0xFF00u) | character);
}

}  // namespace

ScrFrame& scr_frame() {
    return frame;
}

void scr_set_size(std::uint16_t columns, std::uint16_t rows) {
    // The lower bound of 1 keeps the last column and row, computed elsewhere as size minus 1, from
    // going below zero; the upper bound keeps indexes inside the cells array.
    frame.columns = std::clamp<std::uint16_t>(columns, 1, kScrMaxColumns);
    frame.rows = std::clamp<std::uint16_t>(rows, 1, kScrMaxRows);
    for (std::uint16_t& cell : frame.cells) cell = kBlankCell;
    frame.cursor_col = 0;
    frame.cursor_row = 0;
}

std::uint16_t scr_columns() {
    return frame.columns;
}

std::uint16_t scr_rows() {
    return frame.rows;
}

std::uint16_t scr_get_cell(std::uint16_t column, std::uint16_t row) {
    return on_screen(column, row) ? cell_at(column, row) : 0;
}

void scr_put_cell(std::uint16_t column, std::uint16_t row, std::uint16_t cell) {
    if (on_screen(column, row)) cell_at(column, row) = cell;
}

void scr_put_char(std::uint16_t column, std::uint16_t row, std::uint16_t attribute,
                  std::uint8_t character) {
    if (on_screen(column, row)) cell_at(column, row) = make_cell(attribute, character);
}

void scr_put_char_keep(std::uint16_t column, std::uint16_t row, std::uint8_t character) {
    if (on_screen(column, row)) {
        std::uint16_t& cell = cell_at(column, row);
        cell = with_character(cell, character);
    }
}

void scr_put_text(std::uint16_t column, std::uint16_t row, std::uint16_t attribute,
                  const char* text) {
    if (row >= frame.rows) return;
    for (unsigned c = column; *text != '\0' && c < frame.columns; ++c, ++text) {
        cell_at(c, row) = make_cell(attribute, static_cast<std::uint8_t>(*text));
    }
}

void scr_put_text_keep(std::uint16_t column, std::uint16_t row, const char* text) {
    if (row >= frame.rows) return;
    for (unsigned c = column; *text != '\0' && c < frame.columns; ++c, ++text) {
        std::uint16_t& cell = cell_at(c, row);
        cell = with_character(cell, static_cast<std::uint8_t>(*text));
    }
}

void scr_put_field(std::uint16_t column, std::uint16_t row, std::uint16_t width,
                   std::uint16_t attribute, const char* text) {
    if (row >= frame.rows) return;
    unsigned c = column;
    unsigned written = 0;
    for (; *text != '\0' && c < frame.columns && written < width; ++c, ++written, ++text) {
        cell_at(c, row) = make_cell(attribute, static_cast<std::uint8_t>(*text));
    }
    // Goes on from the count of the text loop: "abc" in a width of 5 gets two spaces. A field that
    // meets the right edge ends there.
    for (; written < width && c < frame.columns; ++c, ++written) {
        cell_at(c, row) = make_cell(attribute, ' ');
    }
}

void scr_set_attr(std::uint16_t column, std::uint16_t row, std::uint16_t count,
                  std::uint16_t attribute) {
    if (row >= frame.rows) return;
    // Added in full width because 16 bits could wrap: column 10 with count 65535 ends at 65545,
    // not at 9, which would leave the loop empty.
    unsigned end = static_cast<unsigned>(column) + count;
    for (unsigned c = column; c < end && c < frame.columns; ++c) {
        std::uint16_t& cell = cell_at(c, row);
        cell = make_cell(attribute, static_cast<std::uint8_t>(cell & 0xFFu));
    }
}
