// SPDX-License-Identifier: Apache-2.0
// The screen save area and the bottom-line stack.
#include <algorithm>

#include "screen/frame.h"
#include "screen/screen.h"

namespace {

// Keeps copies of cells outside the frame: one whole screen, and a small stack of bottom rows.
// Cells are copied flat, without the size they had, so a restore puts them back in place only at
// the size of the save.
std::uint16_t save_area[kScrMaxCells];
std::uint16_t bottom_slots[kScrBottomLineSlots][kScrMaxColumns];
int bottom_depth = 0;

std::uint16_t* bottom_row() {
    const ScrFrame& frame = scr_frame();
    // At 80 x 25 this is index 1920.
    return scr_frame().cells + (frame.rows - 1) * frame.columns;
}

}  // namespace

void scr_screen_copy(int mode) {
    std::uint16_t* cells = scr_frame().cells;
    const unsigned count = scr_columns() * scr_rows();
    if (mode == kScrSave) std::copy(cells, cells + count, save_area);
    if (mode == kScrRestore) std::copy(save_area, save_area + count, cells);
}

void scr_bottom_line(int mode) {
    if (mode == kScrSave && bottom_depth < kScrBottomLineSlots) {
        std::copy(bottom_row(), bottom_row() + scr_columns(), bottom_slots[bottom_depth]);
        ++bottom_depth;
    } else if (mode == kScrRestore && bottom_depth > 0) {
        // The depth counts the slots in use, so it drops first: at depth 2 the newest line is in
        // slot 1.
        --bottom_depth;
        std::copy(bottom_slots[bottom_depth], bottom_slots[bottom_depth] + scr_columns(),
                  bottom_row());
    }
}
