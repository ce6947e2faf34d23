// SPDX-License-Identifier: Apache-2.0
// Conversion of the control's screen pixel code (the data of the S_SD telegrams of a screen
// dump) into image file data: PCX run-length data, or uncompressed pixels for a TIFF file
// (and for the PNG writer). The control sends the pixels row by row from the top left, with
// no row marks, so the converters never need the image width.
//
// Monochrome code, one bit per pixel, by the two top bits of a byte:
//   11  one byte, a short run: value bit 5, length (bits 4..0) + 1
//   00  two bytes, a long run: value bit 5, length ((bits 4..0) * 256 + second byte) + 1
//   01, 10  one byte of eight pixels, bit 7 first
// Colour code, one 5-bit colour number per pixel, by bit 7 of the first byte:
//   0  one byte: colour bits 4..0, count bits 6..5 (0 means 4)
//   1  two bytes, w = first * 256 + second: colour bits 4..0 of w, count bits 14..5 of w
//
// Monochrome pixels are packed eight to a byte, the first pixel in bit 7, a pixel of value 1
// as a 1 bit; colour pixels are one byte each. Both converters keep the bits of an unfinished
// byte from one telegram to the next within a dump, and img_start_screen_data clears them, so
// a dump that was broken off never shifts the next one.
//
// Not thread-safe: the converters keep their pending bits and the tally in module state.
#pragma once

#include <cstdint>

#include "remote/img_stream.h"

// Kind bytes of an S_SD telegram; each pair is handled alike.
constexpr std::uint8_t kImgKindMono = 2;
constexpr std::uint8_t kImgKindMonoAlike = 253;
constexpr std::uint8_t kImgKindColour = 5;
constexpr std::uint8_t kImgKindColourAlike = 250;

// Results of the converters.
constexpr int kImgConverted = 0;
constexpr int kImgUnknownKind = 1;  // nothing written
constexpr int kImgCodeCutOff = 2;   // the data end inside a two-byte code; nothing written
constexpr int kImgWriteFailed = -1;

// Starts a dump: empties the pending byte of both converters and clears the tally.
void img_start_screen_data();

// Converts `count` bytes of pixel code of kind `kind` into PCX run-length data on `out`.
// Returns kImgConverted; errors: kImgUnknownKind, kImgCodeCutOff (both before anything is
// written), kImgWriteFailed as soon as a write to `out` fails.
int img_pcx_put_screen_data(std::uint8_t kind, const std::uint8_t* code, std::uint16_t count,
                            ImgStream& out);

// Converts like img_pcx_put_screen_data, into uncompressed pixels. Same results.
int img_raw_put_screen_data(std::uint8_t kind, const std::uint8_t* code, std::uint16_t count,
                            ImgStream& out);

// The pixels the converters took in since img_start_screen_data, by kind, so that a caller can
// tell whether a dump filled the picture its header announced.
struct ImgScreenTally {
    std::uint64_t mono_pixels = 0;
    std::uint64_t colour_pixels = 0;
};
ImgScreenTally img_screen_tally();
