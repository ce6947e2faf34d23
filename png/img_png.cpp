// SPDX-License-Identifier: Apache-2.0
#include "png/img_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <limits>

#include "link/errors.h"
#include "remote/img_file.h"
#include "remote/screen_dump.h"

namespace {

// Encodes a screen picture's raw pixels as a PNG with libpng, either into a given stream or,
// fetched from the control first, into a file. The picture and the size of its data are checked
// before the encoder starts, since the encoder reads rows by offset without checks of its own.
// Bytes leave through a callback that hands them to the stream. A failing stream becomes a libpng
// error, which jumps back into the encoder and comes out as a refused write, and the file saver
// then discards its file.
constexpr int kColours = 2 * kImgColoursPerTable;
constexpr unsigned kColourResolutionDpi = 70;  // as the PCX header of a colour picture says

// Pixels per inch to pixels per metre, rounded: a metre is 10000 / 254 inches.
png_uint_32 per_metre(std::uint32_t numerator, std::uint32_t denominator) {
    // Adding half the divisor rounds to nearest: 70 dpi gives 700000 / 254 = 2755.9, stored as
    // 2756. The products are formed in 64 bits so that they cannot overflow, and the denominator
    // must not be 0.
    std::uint64_t scaled = std::uint64_t{numerator} * 10000u;
    std::uint64_t divisor = std::uint64_t{denominator} * 254u;
    return static_cast<png_uint_32>((scaled + divisor / 2) / divisor);
}

struct Writer {
    ImgStream* out;
};

void write_bytes(png_structp png, png_bytep data, png_size_t count) {
    auto* writer = static_cast<Writer*>(png_get_io_ptr(png));
    // png_error does not return; through on_error it lands at the setjmp in encode.
    if (!writer->out->put(data, count)) png_error(png, "write failed");
}

// Passed in place of a null pointer, for which libpng may install its own flush, and that one
// treats the I/O pointer as a FILE.
void flush_nothing(png_structp) {}

// libpng's messages are not shown: the library prints nothing; an error ends the write.
void on_error(png_structp png, png_const_charp) {
    // libpng requires that an error handler never returns to it, hence the jump.
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// The palette of a colour picture: colours 0 to 15 from the first table, 16 to 31 from the
// second.
void fill_palette(const ScreenPicture& picture, png_color* palette) {
    for (std::size_t i = 0; i < kImgColoursPerTable; ++i) {
        for (std::size_t half = 0; half < 2; ++half) {
            const ScreenColour& c = (half == 0 ? picture.first : picture.second).entry[i];
            // Entry i of the first table goes to colour i, that of the second to 16 + i: entry 3
            // fills colours 3 and 19.
            png_color& p = palette[half * kImgColoursPerTable + i];
            p.red = static_cast<png_byte>(c.red >> 8);
            p.green = static_cast<png_byte>(c.green >> 8);
            p.blue = static_cast<png_byte>(c.blue >> 8);
        }
    }
}

// Everything between setjmp and the end uses only plain data, so that libpng's longjmp skips
// no destructor.
int encode(const ScreenPicture& picture, const std::uint8_t* raw, ImgStream& out) {
    // libpng keeps only a pointer to this, so it must live until the write struct is destroyed.
    Writer writer{&out};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png) return kImgWriteRefused;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return kImgWriteRefused;
    }
    png_color palette[kColours];
    const png_uint_32 width = picture.colour ? kImgColourWidth : picture.width;
    const png_uint_32 height = picture.colour ? kImgColourHeight : picture.height;
    // A colour pixel takes one byte, while eight monochrome pixels share one: 640 pixels make a
    // row of 80 bytes.
    const std::size_t row_bytes = picture.colour ? width : width / 8;

    // Any libpng error below resumes here with a non-zero value. `png` and `info` are not changed
    // after this point, so they are still valid to destroy.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return kImgWriteRefused;
    }
    png_set_write_fn(png, &writer, write_bytes, flush_nothing);
    if (picture.colour) {
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        fill_palette(picture, palette);
        png_set_PLTE(png, info, palette, kColours);
        png_set_pHYs(png, info, per_metre(kColourResolutionDpi, 1),
                     per_metre(kColourResolutionDpi, 1), PNG_RESOLUTION_METER);
    } else {
        png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_uint_32 x = per_metre(picture.x_numerator, picture.x_denominator);
        png_uint_32 y = per_metre(picture.y_numerator, picture.y_denominator);
        // A resolution that rounds to 0 is left out, and the image then states none.
        if (x > 0 && y > 0) png_set_pHYs(png, info, x, y, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (png_uint_32 row = 0; row < height; ++row) {
        png_write_row(png, raw + row * row_bytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return kImgWritten;
}

}  // namespace

int img_png_put_image(const ScreenPicture& picture, const std::uint8_t* raw, std::size_t raw_size,
                      ImgStream& out) {
    // The exact size match is what keeps the row reads in encode inside `raw`.
    if (!img_picture_ok(picture) || !raw || raw_size != img_raw_size(picture)) {
        return kImgBadPicture;
    }
    return encode(picture, raw, out);
}

std::uint16_t img_png_save_screen_dump(const char* path, std::uint8_t selector,
                                       const ScreenPicture& picture) {
    if (!img_picture_ok(picture)) return kLinkBadParameters;
    // The pixels are gathered first; more than twice the picture is certainly not it.
    ImgMemoryStream pixels(2 * img_raw_size(picture));
    ImgFileStream file(std::numeric_limits<std::size_t>::max());
    // Created before the control is asked, so a path that cannot be written costs no transfer.
    if (!file.create(path)) return kPcCannotCreate;

    std::uint16_t result = cmd_read_screen_dump(pixels, 0, selector);
    // Each step runs only while the result is still good, so the first failure decides the code
    // returned.
    if (result == kLinkOk && !img_dump_fills(picture)) result = kPcDisplayMismatch;
    if (result == kLinkOk && img_png_put_image(picture, pixels.bytes().data(),
                                               pixels.bytes().size(), file) != kImgWritten) {
        result = kPcCannotStore;
    }
    if (result != kLinkOk) {
        file.discard();
        return result;
    }
    // The image counts as saved only once the file is finished; a failure at this last step is
    // reported as well.
    return file.finish() ? kLinkOk : kPcCannotStore;
}
