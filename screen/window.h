// SPDX-License-Identifier: Apache-2.0
// Framed pop-up windows that save what they cover, boxes, one-line keyboard input with echo,
// the beep, and the PC's Ctrl-Break and Alt-key queries. All drawing goes into the cell buffer
// of screen.h.
#pragma once

#include <cstdint>

#include "screen/screen.h"

// Code page 437 frame pieces.
struct ScrFrameChars {
    std::uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr ScrFrameChars kScrDoubleFrame = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr ScrFrameChars kScrSingleFrame = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};

// A window, owned by the caller. It must stay alive from open to close.
struct ScrWindow {
    std::uint16_t saved_cells[kScrCells];  // the covered cells, row by row
    const char* title;                     // shown in the top edge, or null
    std::uint16_t col;
    std::uint16_t row;
    std::uint16_t width;   // frame included
    std::uint16_t height;  // frame included
    std::uint16_t frame_attr;
    std::uint16_t fill_attr;
    std::uint16_t is_saved;  // 1 while saved_cells holds what the open window covers
};

// Records the arguments, saves the covered cells, clears the interior in `fill_attr` and draws
// the double frame with the title centred in the top edge (cut to fit) in `frame_attr`. A
// window partly off the screen is clipped to it; one smaller than 2 x 2, wholly off the screen
// or larger than 2000 cells draws and saves nothing (is_saved stays 0). Errors: none.
void scr_window_open(ScrWindow& window, std::uint16_t col, std::uint16_t row, std::uint16_t height,
                     std::uint16_t width, const char* title, std::uint16_t frame_attr,
                     std::uint16_t fill_attr);

// Writes the saved cells back and clears is_saved; nothing when is_saved is 0. Windows opened
// over one another are closed in the reverse order. Errors: none.
void scr_window_close(ScrWindow& window);

// Fills the window's interior with spaces in fill_attr. Errors: none.
void scr_window_clear(const ScrWindow& window);

// Draws a frame only, double when `double_frame` is nonzero, else single, clipped to the
// screen; nothing when smaller than 2 x 2. Errors: none.
void scr_box(std::uint16_t col, std::uint16_t row, std::uint16_t height, std::uint16_t width,
             std::uint16_t attribute, int double_frame);

// Reads a line from the keyboard with echo at the cursor: Backspace takes the last character
// back, Enter ends the line, Esc cancels it; a character beyond `max` beeps. With `upper` set
// letters are stored in upper case. Keys without a character (arrows, function keys) are
// ignored. The program sleeps between keys. `buffer` holds `max` + 1 bytes. Returns the
// number of characters, the buffer NUL-terminated after them, or -1 with an empty buffer when
// Esc ended the input. Errors: -1 also when the keyboard input has ended.
int scr_input_line(char* buffer, int max, int upper);

// Sounds the terminal's bell (at the next drawing). Errors: none.
void scr_beep();

// The PC's Ctrl-Break checking state has no counterpart here: both report 0. Errors: none.
int scr_get_break();
int scr_set_break(int flag);

// 1 when Alt alone is held; a terminal cannot tell, so 0. Errors: none.
int scr_alt_only();
