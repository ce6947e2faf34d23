// SPDX-License-Identifier: Apache-2.0
// The parts of a screen-dump image file around the pixel data: the PCX header and the
// 256-colour palette that follows the data of a colour PCX file, and the TIFF headers (with
// the colour map for colour pictures). Every number is written little-endian, field by field.
//
// Colour pictures are the control's whole screen, 640 x 490 pixels in 32 colours; their
// colours come from two tables of 16, the first for colours 0 to 15, the second for 16 to 31.
// Monochrome pictures have the caller's size and resolution (pixels per inch as a
// numerator and a denominator).
//
// The usual order: header, screen dump (PCX data for a PCX file, uncompressed data for a TIFF
// file), and for a colour PCX file the palette.
#pragma once

#include <cstddef>
#include <cstdint>

#include "remote/img_stream.h"

// One colour of the control's screen, each component 16 bits.
struct ScreenColour {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
};

constexpr std::size_t kImgColoursPerTable = 16;

struct ScreenColours {
    ScreenColour entry[kImgColoursPerTable];
};

// The colour picture: the control's whole screen.
constexpr std::uint16_t kImgColourWidth = 640;
constexpr std::uint16_t kImgColourHeight = 490;
constexpr std::uint32_t kImgColourPixels = std::uint32_t{kImgColourWidth} * kImgColourHeight;

// Sizes of what the writers put out.
constexpr std::size_t kImgPcxHeaderSize = 128;
constexpr std::size_t kImgPcxPaletteSize = 769;
constexpr std::size_t kImgTiffColourHeaderSize = 3270;
constexpr std::size_t kImgTiffMonoHeaderSize = 186;

// Results of the writers.
constexpr int kImgWritten = 0;
constexpr int kImgWriteRefused = 1;  // the stream took the bytes not
constexpr int kImgBadPicture = 2;    // the arguments describe no picture; nothing written

// Writes the 128-byte PCX header of a colour picture of `width` x `height`, 8 bits a pixel,
// 70 dots per inch. Returns kImgWritten; errors: kImgBadPicture for a width of 0 or not a
// multiple of 8 or a height of 0, kImgWriteRefused when the stream fails.
int img_pcx_header_colour(std::uint16_t width, std::uint16_t height, ImgStream& out);

// Writes the 128-byte PCX header of a monochrome picture, 1 bit a pixel, with the resolution
// x_numerator / x_denominator by y_numerator / y_denominator (each division rounded down).
// Returns kImgWritten; errors: kImgBadPicture as for the colour header and for a denominator
// of 0, kImgWriteRefused when the stream fails.
int img_pcx_header_mono(std::uint16_t width, std::uint16_t height, std::uint16_t x_numerator,
                        std::uint16_t x_denominator, std::uint16_t y_numerator,
                        std::uint16_t y_denominator, ImgStream& out);

// Writes the 769-byte palette block of a colour PCX file: 0x0C, then 256 entries of red,
// green and blue, the high byte of each component of colours 0 to 31 and zero for the rest.
// Returns kImgWritten; errors: kImgWriteRefused when the stream fails.
int img_pcx_palette(const ScreenColours& first, const ScreenColours& second, ImgStream& out);

// Writes the 3270-byte TIFF header of a colour picture (640 x 490, 8 bits a pixel, palette
// colour, one uncompressed strip that starts right after it) with its colour map of 256
// entries, colours 0 to 31 from the tables and the rest black. Returns kImgWritten; errors:
// kImgWriteRefused when the stream fails.
int img_tiff_header_colour(ImgStream& out, const ScreenColours& first, const ScreenColours& second);

// Writes the 186-byte TIFF header of a monochrome picture (1 bit a pixel, 0 black, one
// uncompressed strip that starts right after it) with the resolution in pixels per inch.
// Returns kImgWritten; errors: kImgBadPicture as for img_pcx_header_mono, kImgWriteRefused
// when the stream fails.
int img_tiff_header_mono(std::uint16_t width, std::uint16_t height, std::uint16_t x_numerator,
                         std::uint16_t x_denominator, std::uint16_t y_numerator,
                         std::uint16_t y_denominator, ImgStream& out);
