// SPDX-License-Identifier: Apache-2.0
// What the PC's video services did for the text screen: the video mode and segment, the
// cursor, clearing, scrolling and the blink setting, all on the cell buffer.
#include <algorithm>

#include "screen/frame.h"
#include "screen/screen.h"

// Works on the shared frame from scr_frame: mode and segment queries, cursor, blink, clearing and
// one-line scrolling. Scrolling clamps the rectangle, moves its rows one at a time and blanks the
// row left free. Nothing is drawn here; changes show at the next drawing.
std::uint16_t screen_segment = kScrMonoSegment;

namespace {

// A rectangle of the screen with inclusive bounds, clamped to the screen.
struct Rect {
    unsigned left, top, right, bottom;
    bool empty() const { return left > right || top > bottom; }
};

// Left and top stay as given, so a rectangle wholly off the screen comes out empty: at 80 columns,
// 90 to 95 becomes 90 to 79.
Rect clamp(std::uint16_t left, std::uint16_t top, std::uint16_t right, std::uint16_t bottom) {
    return {left, top, std::min<unsigned>(right, scr_columns() - 1u),
            std::min<unsigned>(bottom, scr_rows() - 1u)};
}

std::uint16_t blank(std::uint16_t attribute) {
    return static_cast<std::uint16_t>((attribute & 0xFFu) << 8 | ' ');
}

void copy_row_part(const Rect& r, unsigned from_row, unsigned to_row) {
    std::uint16_t* cells = scr_frame().cells;
    const unsigned columns = scr_columns();
    for (unsigned c = r.left; c <= r.right; ++c) {
        cells[to_row * columns + c] = cells[from_row * columns + c];
    }
}

void blank_row_part(const Rect& r, unsigned row, std::uint16_t attribute) {
    std::uint16_t* cells = scr_frame().cells;
    const unsigned columns = scr_columns();
    for (unsigned c = r.left; c <= r.right; ++c) cells[row * columns + c] = blank(attribute);
}

}  // namespace

std::uint16_t scr_video_mode() {
    return kScrColourMode;
}

std::uint16_t scr_init_video() {
    screen_segment = scr_video_mode() == kScrMonoMode ? kScrMonoSegment : kScrColourSegment;
    return screen_segment;
}

void scr_set_blink(int flag) {
    // Reduced to 0 or 1 because scr_render redraws everything when the stored value differs; a
    // flag of 2 after 1 is no change.
    scr_frame().blink = flag != 0 ? 1 : 0;
}

void scr_goto(std::uint16_t column, std::uint16_t row) {
    // Stored unclamped: the renderer hides a cursor that is off the screen.
    scr_frame().cursor_col = column;
    scr_frame().cursor_row = row;
}

void scr_where(std::uint16_t& column, std::uint16_t& row) {
    column = scr_frame().cursor_col;
    row = scr_frame().cursor_row;
}

void scr_clear(std::uint16_t attribute) {
    scr_goto(0, 0);
    ScrFrame& frame = scr_frame();
    std::fill(frame.cells, frame.cells + frame.columns * frame.rows, blank(attribute));
}

void scr_scroll_up(std::uint16_t left, std::uint16_t top, std::uint16_t right, std::uint16_t bottom,
                   std::uint16_t attribute) {
    Rect r = clamp(left, top, right, bottom);
    if (r.empty()) return;
    // Runs from the top so that each row is read before it is overwritten: for rows 3 to 5, 4 goes
    // to 3, then 5 to 4, and 5 is blanked. A one-row rectangle is just blanked.
    for (unsigned row = r.top; row < r.bottom; ++row) copy_row_part(r, row + 1, row);
    blank_row_part(r, r.bottom, attribute);
}

void scr_scroll_down(std::uint16_t left, std::uint16_t top, std::uint16_t right,
                     std::uint16_t bottom, std::uint16_t attribute) {
    Rect r = clamp(left, top, right, bottom);
    if (r.empty()) return;
    // Runs from the bottom for the same reason; starting at the top would repeat the top row all
    // the way down.
    for (unsigned row = r.bottom; row > r.top; --row) copy_row_part(r, row - 1, row);
    blank_row_part(r, r.top, attribute);
}
