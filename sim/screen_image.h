// SPDX-License-Identifier: Apache-2.0
// The control's screen as zemsim holds it: an image file in netpbm form, which any image
// program writes and reads. A PBM image (P1 or P4) is a monochrome screen: a black pixel has
// the value 0 and a white one the value 1, as the control lights a pixel of value 1. A PGM
// image (P2 or P5, at most 255 grey levels) is a colour screen: each grey value is a colour
// number from 0 to 31 of the control's palette, as it stands (not scaled to the image's
// maximum value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SimScreen {
    bool colour = false;
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> pixels;  // one a pixel, row by row from the top left
};

// The largest screen taken: a side of the PC's image headers, and a bound on memory.
constexpr std::size_t kSimScreenMaxSide = 65535;
constexpr std::size_t kSimScreenMaxPixels = std::size_t{1} << 24;

// Reads the screen from the bytes of an image file. False with `error` for anything but a
// whole PBM or PGM image within the bounds above whose grey values are colour numbers.
bool sim_read_screen(const std::vector<std::uint8_t>& file, SimScreen& screen, std::string& error);
