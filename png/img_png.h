// SPDX-License-Identifier: Apache-2.0
// Screen dumps as PNG images, for the tools: monochrome pictures as 1-bit greyscale (a pixel
// of value 1 white), colour pictures as 8-bit indexed colour with the control's 32 colours
// (the high byte of each component), both with the picture's resolution. Written with libpng;
// the library's core does without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "remote/img_stream.h"
#include "remote/screen_dump_file.h"

// Writes `picture` as a PNG image from its uncompressed pixel data (`raw`, as
// img_raw_put_screen_data writes them, img_raw_size(picture) bytes). Returns kImgWritten;
// errors: kImgBadPicture for a picture img_picture_ok refuses or a `raw_size` that does not
// match it (nothing written), kImgWriteRefused when the stream fails or libpng gives up.
int img_png_put_image(const ScreenPicture& picture, const std::uint8_t* raw, std::size_t raw_size,
                      ImgStream& out);

// Takes a screen dump with `selector` and saves it as the PNG file `path`. Returns 0 when the
// file is complete under its name. Errors, as for cmd_save_screen_dump: 15 for a picture that
// cannot be written, 100 when the file cannot be created (nothing sent for either); the errors
// of cmd_read_screen_dump; 106 when the pixels do not fill the picture; 101 when writing the
// file fails. On every error no file is left at `path`.
std::uint16_t img_png_save_screen_dump(const char* path, std::uint8_t selector,
                                       const ScreenPicture& picture);
