// The screen save area and the bottom-line stack.
#include <algorithm>

#include "screen/frame.h"
#include "screen/screen.h"

namespace {

std::uint16_t save_area[kScrCells];
std::uint16_t bottom_slots[kScrBottomLineSlots][kScrColumns];
int bottom_depth = 0;

std::uint16_t* bottom_row() {
    return scr_frame().cells + kScrLastRow * kScrColumns;
}

}  // namespace

void scr_screen_copy(int mode) {
    std::uint16_t* cells = scr_frame().cells;
    if (mode == kScrSave) std::copy(cells, cells + kScrCells, save_area);
    if (mode == kScrRestore) std::copy(save_area, save_area + kScrCells, cells);
}

void scr_bottom_line(int mode) {
    if (mode == kScrSave && bottom_depth < kScrBottomLineSlots) {
        std::copy(bottom_row(), bottom_row() + kScrColumns, bottom_slots[bottom_depth]);
        ++bottom_depth;
    } else if (mode == kScrRestore && bottom_depth > 0) {
        --bottom_depth;
        std::copy(bottom_slots[bottom_depth], bottom_slots[bottom_depth] + kScrColumns,
                  bottom_row());
    }
}
