// SPDX-License-Identifier: Apache-2.0
// The text screen: a buffer of character cells, 80 x 25 unless a program sets another size, that
// programs write directly, saved and restored whole or by its bottom line, with a cursor, clearing,
// scrolling and the blink setting. A cell is 16 bits: the low byte the code page 437 character, the
// high byte the attribute (foreground in bits 0 to 3, background in bits 4 to 6, bit 7 blink or
// bright background by scr_set_blink).
//
// The buffer is shown on the terminal once scr_terminal_open() has taken it: what changed is
// drawn at every key poll, wait and pause, and by scr_refresh(). When standard output is not a
// terminal only the buffer is kept. Columns and rows are unsigned: a negative value is off the
// screen. Everything runs on the program's one thread.
#pragma once

#include <cstdint>

// The size of the screen at the start, the PC's text mode.
constexpr std::uint16_t kScrColumns = 80;
constexpr std::uint16_t kScrRows = 25;
constexpr std::uint16_t kScrCells = kScrColumns * kScrRows;
constexpr std::uint16_t kScrLastRow = kScrRows - 1;

// The largest size a program can set (scr_set_size), for a terminal larger than 80 x 25.
constexpr std::uint16_t kScrMaxColumns = 256;
constexpr std::uint16_t kScrMaxRows = 100;
constexpr std::uint32_t kScrMaxCells = std::uint32_t{kScrMaxColumns} * kScrMaxRows;

// The segment of text video memory for a monochrome adapter (video mode 7) and for colour.
constexpr std::uint16_t kScrMonoSegment = 0xB000;
constexpr std::uint16_t kScrColourSegment = 0xB800;
constexpr std::uint16_t kScrMonoMode = 7;
constexpr std::uint16_t kScrColourMode = 3;  // 80 x 25 colour text, what the terminal shows

// The depth of the bottom-line stack.
constexpr int kScrBottomLineSlots = 3;

// Modes of scr_screen_copy and scr_bottom_line.
constexpr int kScrRestore = 0;
constexpr int kScrSave = 1;

// The video segment chosen by scr_init_video (kScrMonoSegment until then).
extern std::uint16_t screen_segment;

// Gives the screen `columns` x `rows` cells (each clamped to 1 and the largest size): every
// cell becomes a space in light grey on black, the cursor goes to 0, 0. The functions below
// work on the size set; row 24 of the bottom-line stack is then the last row. Errors: none.
void scr_set_size(std::uint16_t columns, std::uint16_t rows);

// The size in use. Errors: none.
std::uint16_t scr_columns();
std::uint16_t scr_rows();

// The video mode: always kScrColourMode on a terminal. Errors: none.
std::uint16_t scr_video_mode();

// Sets screen_segment for the video mode and returns it. Errors: none.
std::uint16_t scr_init_video();

// Nonzero: attribute bit 7 blinks; 0: it selects a bright background. Errors: none.
void scr_set_blink(int flag);

// Moves the cursor; a cursor off the screen is not shown. Errors: none.
void scr_goto(std::uint16_t column, std::uint16_t row);

// Reads the cursor position. Errors: none.
void scr_where(std::uint16_t& column, std::uint16_t& row);

// The whole screen becomes spaces in `attribute` (its low byte) and the cursor goes to 0, 0.
// Errors: none.
void scr_clear(std::uint16_t attribute);

// Scroll the rectangle (inclusive bounds, clamped to the screen; nothing when it is empty)
// by one line up or down; the line that comes in is spaces in `attribute`. Errors: none.
void scr_scroll_up(std::uint16_t left, std::uint16_t top, std::uint16_t right, std::uint16_t bottom,
                   std::uint16_t attribute);
void scr_scroll_down(std::uint16_t left, std::uint16_t top, std::uint16_t right,
                     std::uint16_t bottom, std::uint16_t attribute);

// kScrSave copies the screen into the save area, kScrRestore copies it back; other modes do
// nothing. The area holds one screen. Errors: none.
void scr_screen_copy(int mode);

// kScrSave pushes the last row (24) on the bottom-line stack (ignored when it is full), kScrRestore
// pops the last pushed line back into the last row (ignored when it is empty). Errors: none.
void scr_bottom_line(int mode);

// The cell at column, row; 0 off the screen. Errors: none.
std::uint16_t scr_get_cell(std::uint16_t column, std::uint16_t row);

// Writes a whole cell; off the screen nothing is written. Errors: none.
void scr_put_cell(std::uint16_t column, std::uint16_t row, std::uint16_t cell);

// Writes one character with `attribute` (low byte), or keeping the cell's attribute; off the
// screen nothing is written. Errors: none.
void scr_put_char(std::uint16_t column, std::uint16_t row, std::uint16_t attribute,
                  std::uint8_t character);
void scr_put_char_keep(std::uint16_t column, std::uint16_t row, std::uint8_t character);

// Writes the NUL-terminated text from `column` rightwards, stopping at the end of the text or
// of the row (text never wraps); nothing on a row off the screen. Errors: none.
void scr_put_text(std::uint16_t column, std::uint16_t row, std::uint16_t attribute,
                  const char* text);
void scr_put_text_keep(std::uint16_t column, std::uint16_t row, const char* text);

// Writes the text cut to `width` cells and pads the field with spaces, all in `attribute`;
// nothing beyond the last column. Errors: none.
void scr_put_field(std::uint16_t column, std::uint16_t row, std::uint16_t width,
                   std::uint16_t attribute, const char* text);

// Sets the attribute of `count` cells from `column` rightwards, keeping their characters, up
// to the end of the row. Errors: none.
void scr_set_attr(std::uint16_t column, std::uint16_t row, std::uint16_t count,
                  std::uint16_t attribute);

// Shows the screen on standard output: the alternate screen, autowrap off, the buffer drawn.
// Returns 1 when the screen is shown, 0 when standard output is not a terminal (the buffer is
// kept all the same). Errors: 0 as said.
int scr_terminal_open();

// Puts the terminal back as it was (also done at exit and on the signals that end the
// program, once plat_restore_install_signals has been called). Errors: none.
void scr_terminal_close();

// Draws what changed since the last drawing. Errors: none; does nothing when the screen is not
// shown.
void scr_refresh();
