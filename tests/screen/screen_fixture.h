// SPDX-License-Identifier: Apache-2.0
// Puts the text screen into its start state before each test: 80 x 25, spaces in light grey on
// black, the cursor at 0, 0, blink on, the bottom-line stack empty.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/frame.h"
#include "screen/screen.h"

class ScreenTest : public ::testing::Test {
   protected:
    void SetUp() override {
        scr_set_size(kScrColumns, kScrRows);
        for (int i = 0; i < kScrBottomLineSlots; ++i) scr_bottom_line(kScrRestore);
        scr_clear(0x07);
        scr_set_blink(1);
    }
    // The tests that use the screen without this fixture find it at its start size.
    void TearDown() override { scr_set_size(kScrColumns, kScrRows); }

    // The characters of `count` cells of a row from `column`.
    static std::string chars(unsigned column, unsigned row, unsigned count) {
        std::string s;
        for (unsigned c = column; c < column + count; ++c) {
            s += static_cast<char>(
                scr_get_cell(static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(row)) &
                0xFF);
        }
        return s;
    }

    static std::uint16_t attr(unsigned column, unsigned row) {
        return scr_get_cell(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row)) >>
               8;
    }

    // A copy of every cell, to see what an operation changed.
    static std::vector<std::uint16_t> snapshot() {
        const ScrFrame& f = scr_frame();
        return std::vector<std::uint16_t>(f.cells, f.cells + kScrCells);
    }

    // The cells that differ between two snapshots, as "column,row" texts.
    static std::vector<std::string> changed(const std::vector<std::uint16_t>& before,
                                            const std::vector<std::uint16_t>& after) {
        std::vector<std::string> out;
        for (unsigned i = 0; i < kScrCells; ++i) {
            if (before[i] != after[i]) {
                out.push_back(std::to_string(i % kScrColumns) + "," +
                              std::to_string(i / kScrColumns));
            }
        }
        return out;
    }
};
