// SPDX-License-Identifier: Apache-2.0
// Framed windows and boxes. Geometry is worked out in full-width integers and clipped to the
// screen, so no edge of a window wraps around the 16-bit range.
#include <algorithm>

#include "screen/window.h"

namespace {

// A window's rectangle on the screen: the part of it that the screen holds.
struct Area {
    int col, row, width, height;  // the whole window
    int right, bottom;            // the last column and row on the screen (inclusive)
};

// False for a frame that draws nothing: smaller than 2 x 2, wholly off the screen, or (for a
// window, `saves` set) larger than its save area.
bool frame_area(std::uint16_t col, std::uint16_t row, std::uint16_t height, std::uint16_t width,
                bool saves, Area& area) {
    if (width < 2 || height < 2) return false;
    if (saves && static_cast<long>(width) * height > kScrCells) return false;
    const int columns = scr_columns();
    const int rows = scr_rows();
    if (col >= columns || row >= rows) return false;
    area.col = col;
    area.row = row;
    area.width = width;
    area.height = height;
    area.right = std::min(col + width - 1, columns - 1);
    area.bottom = std::min(row + height - 1, rows - 1);
    return true;
}

void put(int col, int row, std::uint16_t attribute, std::uint8_t character) {
    if (col >= 0 && col < scr_columns() && row >= 0 && row < scr_rows()) {
        scr_put_char(static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(row), attribute,
                     character);
    }
}

// Sides and bottom edge of a frame, and the corners of its top edge.
void draw_frame(const Area& a, std::uint16_t attribute, const ScrFrameChars& ch) {
    int last_col = a.col + a.width - 1;
    int last_row = a.row + a.height - 1;
    put(a.col, a.row, attribute, ch.top_left);
    put(last_col, a.row, attribute, ch.top_right);
    for (int r = a.row + 1; r < last_row && r <= a.bottom; ++r) {
        put(a.col, r, attribute, ch.vertical);
        put(last_col, r, attribute, ch.vertical);
    }
    put(a.col, last_row, attribute, ch.bottom_left);
    for (int c = a.col + 1; c < last_col && c <= a.right; ++c) {
        put(c, last_row, attribute, ch.horizontal);
    }
    put(last_col, last_row, attribute, ch.bottom_right);
}

// The top edge between the corners: the title centred, cut to the room there is.
void draw_top_edge(const Area& a, std::uint16_t attribute, const char* title) {
    int inner = a.width - 2;
    int length = 0;
    if (title) {
        while (title[length] != '\0' && length < inner) ++length;
    }
    int lead = title ? std::max(0, (inner - length) / 2) : inner;
    for (int pos = 1; pos <= inner && a.col + pos <= a.right; ++pos) {
        int t = pos - 1 - lead;
        bool in_title = title && t >= 0 && t < length;
        put(a.col + pos, a.row, attribute,
            in_title ? static_cast<std::uint8_t>(title[t]) : kScrDoubleFrame.horizontal);
    }
}

void clear_interior(const Area& a, std::uint16_t attribute) {
    int last_col = a.col + a.width - 1;
    int last_row = a.row + a.height - 1;
    for (int r = a.row + 1; r < last_row && r <= a.bottom; ++r) {
        for (int c = a.col + 1; c < last_col && c <= a.right; ++c) put(c, r, attribute, ' ');
    }
}

}  // namespace

void scr_window_open(ScrWindow& window, std::uint16_t col, std::uint16_t row, std::uint16_t height,
                     std::uint16_t width, const char* title, std::uint16_t frame_attr,
                     std::uint16_t fill_attr) {
    window.title = title;
    window.col = col;
    window.row = row;
    window.width = width;
    window.height = height;
    window.frame_attr = frame_attr;
    window.fill_attr = fill_attr;
    window.is_saved = 0;
    Area a{};
    if (!frame_area(col, row, height, width, true, a)) return;

    std::uint16_t* saved = window.saved_cells;
    for (int r = a.row; r <= a.bottom; ++r) {
        for (int c = a.col; c <= a.right; ++c) {
            *saved++ = scr_get_cell(static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(r));
        }
    }
    clear_interior(a, fill_attr);
    draw_frame(a, frame_attr, kScrDoubleFrame);
    draw_top_edge(a, frame_attr, title);
    window.is_saved = 1;
}

void scr_window_close(ScrWindow& window) {
    if (!window.is_saved) return;
    window.is_saved = 0;
    Area a{};
    if (!frame_area(window.col, window.row, window.height, window.width, true, a)) return;
    const std::uint16_t* saved = window.saved_cells;
    for (int r = a.row; r <= a.bottom; ++r) {
        for (int c = a.col; c <= a.right; ++c) {
            scr_put_cell(static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(r), *saved++);
        }
    }
}

void scr_window_clear(const ScrWindow& window) {
    Area a{};
    if (frame_area(window.col, window.row, window.height, window.width, true, a)) {
        clear_interior(a, window.fill_attr);
    }
}

void scr_box(std::uint16_t col, std::uint16_t row, std::uint16_t height, std::uint16_t width,
             std::uint16_t attribute, int double_frame) {
    Area a{};
    if (!frame_area(col, row, height, width, false, a)) return;
    const ScrFrameChars& ch = double_frame ? kScrDoubleFrame : kScrSingleFrame;
    draw_frame(a, attribute, ch);
    for (int c = a.col + 1; c < a.col + a.width - 1 && c <= a.right; ++c) {
        put(c, a.row, attribute, ch.horizontal);
    }
}
