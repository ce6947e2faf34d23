// SPDX-License-Identifier: Apache-2.0
// A screen dump saved as an image file: header, the dump's pixel data and, for a colour PCX
// file, the palette, written through a temporary file that takes the file's name only when
// everything is written, on the disk and matches its header. A dump that fails or is broken
// off leaves no file (and keeps a file of that name that was there before).
#pragma once

#include <cstddef>
#include <cstdint>

#include "remote/img_headers.h"

// What the picture is. Colour pictures are the control's whole screen (640 x 490); their
// colours come from two tables. Monochrome pictures have a size (the width a multiple of 8)
// and a resolution in pixels per inch, a numerator and a denominator for each direction.
struct ScreenPicture {
    bool colour = false;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t x_numerator = 0;
    std::uint16_t x_denominator = 1;
    std::uint16_t y_numerator = 0;
    std::uint16_t y_denominator = 1;
    ScreenColours first{};
    ScreenColours second{};
};

enum class ImgFileFormat { Pcx, Tiff };

// True when the picture can be written: colour, or a monochrome size and resolution that a
// header can state. Errors: none.
bool img_picture_ok(const ScreenPicture& picture);

// The picture's uncompressed pixel data size in bytes (one bit a monochrome pixel, one byte a
// colour pixel).
std::size_t img_raw_size(const ScreenPicture& picture);

// True when the dump just taken delivered exactly the picture's pixels, of its kind. Errors:
// none.
bool img_dump_fills(const ScreenPicture& picture);

// Writes the header of the picture's file in `format` to `out`: kImgWritten, or the stream's
// failure (img_headers.h).
int img_write_header(ImgFileFormat format, const ScreenPicture& picture, ImgStream& out);

// Takes a screen dump with `selector` and saves it as `path` in `format`. Returns 0 when the
// file is complete under its name. Errors: 15 for a picture img_picture_ok refuses (nothing is
// sent); 100 when the file cannot be created (nothing is sent); every error of
// cmd_read_screen_dump (101 also when the control sends more than any picture of this size
// can take); 106 when the control ended the dump before it filled the picture, went past it,
// or sent pixels of the other kind; 101 when writing the file, putting it on the disk or
// closing it failed. On every error no file is left at `path`.
std::uint16_t cmd_save_screen_dump(const char* path, ImgFileFormat format, std::uint8_t selector,
                                   const ScreenPicture& picture);
