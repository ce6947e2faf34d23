// SPDX-License-Identifier: Apache-2.0
// The control's side of a screen dump: a screen in the pixel code of the S_SD telegrams, cut
// into pieces. Each piece is one telegram's data: a kind byte, then the code.
//
// Monochrome code, one bit a pixel, by the two top bits of a byte:
//   11  one byte, a short run: value bit 5, length (bits 4..0) + 1, 1 to 32
//   00  two bytes, a long run: value bit 5, length (bits 4..0) * 256 + second byte + 1
//   01, 10  eight pixels as they stand, the first in bit 7
// Colour code, one colour number (0 to 31) a pixel, by bit 7 of the first byte:
//   0  one byte: colour bits 4..0, count bits 6..5, 1 to 3 (0 means 4)
//   1  two bytes, w = first * 256 + second: colour bits 4..0, count bits 14..5, 0 to 1023
//
// The encoder takes the longest code that fits at each pixel, so every piece but the last is
// full. It chooses the last code of a piece so that the piece ends at a pixel count that is no
// multiple of 8 (wherever the screen allows that: always for a monochrome screen whose pixel
// count is a multiple of 8), so the PC must carry unfinished bytes from one telegram to the
// next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/screen_image.h"

// Kind bytes of the S_SD telegrams.
constexpr std::uint8_t kSimKindMono = 2;
constexpr std::uint8_t kSimKindColour = 5;

// Code bytes an S_SD holds besides its mnemonic and kind byte.
constexpr std::size_t kSimScreenPieceMax = 251;

// The pieces of `screen` with at most `piece` code bytes each (1 to kSimScreenPieceMax).
std::vector<std::vector<std::uint8_t>> sim_screen_pieces(const SimScreen& screen,
                                                         std::size_t piece);
