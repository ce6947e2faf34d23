// SPDX-License-Identifier: Apache-2.0
#include "remote/screen_dump_file.h"

#include "link/errors.h"
#include "remote/img_file.h"
#include "remote/img_screen_data.h"
#include "remote/screen_dump.h"

namespace {

// PCX data take at most two bytes a pixel byte (a byte that needs the run-of-one pair, or a
// colour run pair for one pixel); a file may hold that, its header and its palette.
constexpr std::size_t kPcxWorstExpansion = 2;

// The stream's size limit. A monochrome picture of 640 x 480 has 38400 raw bytes, so its data may
// take 76800 besides the header and palette allowance.
std::size_t file_limit(const ScreenPicture& picture) {
    return kImgTiffColourHeaderSize + kImgPcxPaletteSize +
           kPcxWorstExpansion * img_raw_size(picture);
}

// Writes the parts in file order, as the stream is appended to: header, pixels, then the palette.
// The first failure returns at once and leaves the file for the caller to discard.
std::uint16_t write_file(ImgFileStream& file, ImgFileFormat format, std::uint8_t selector,
                         const ScreenPicture& picture) {
    if (img_write_header(format, picture, file) != kImgWritten) return kPcCannotStore;

    bool pcx = format == ImgFileFormat::Pcx;
    std::uint16_t result = cmd_read_screen_dump(file, pcx ? 1 : 0, selector);
    if (result != kLinkOk) return result;
    // Checked even though the series ended properly, since the header already states the picture's
    // size.
    if (!img_dump_fills(picture)) return kPcDisplayMismatch;

    // Only PCX needs this step: the TIFF colour header was given both colour tables at the start.
    if (pcx && picture.colour &&
        img_pcx_palette(picture.first, picture.second, file) != kImgWritten) {
        return kPcCannotStore;
    }
    return kLinkOk;
}

}  // namespace

int img_write_header(ImgFileFormat format, const ScreenPicture& p, ImgStream& out) {
    if (format == ImgFileFormat::Pcx) {
        // Colour pictures have a fixed size, so the width and height fields are not used.
        if (p.colour) return img_pcx_header_colour(kImgColourWidth, kImgColourHeight, out);
        return img_pcx_header_mono(p.width, p.height, p.x_numerator, p.x_denominator, p.y_numerator,
                                   p.y_denominator, out);
    }
    if (p.colour) return img_tiff_header_colour(out, p.first, p.second);
    return img_tiff_header_mono(p.width, p.height, p.x_numerator, p.x_denominator, p.y_numerator,
                                p.y_denominator, out);
}

bool img_picture_ok(const ScreenPicture& p) {
    if (p.colour) return true;
    // Eight monochrome pixels share a byte, so other widths would not give whole bytes in a row. A
    // zero numerator is accepted; only the denominators are checked.
    return p.width != 0 && p.width % 8 == 0 && p.height != 0 && p.x_denominator != 0 &&
           p.y_denominator != 0;
}

std::size_t img_raw_size(const ScreenPicture& p) {
    if (p.colour) return kImgColourPixels;
    // Widening the first factor keeps the product out of int, which 65528 x 65535 would overflow.
    return std::size_t{p.width} * p.height / 8;
}

bool img_dump_fills(const ScreenPicture& p) {
    ImgScreenTally tally = img_screen_tally();
    // The other kind's count must be zero too, or a mixed dump with enough matching pixels would
    // pass.
    if (p.colour) return tally.mono_pixels == 0 && tally.colour_pixels == kImgColourPixels;
    return tally.colour_pixels == 0 && tally.mono_pixels == std::uint64_t{p.width} * p.height;
}

std::uint16_t cmd_save_screen_dump(const char* path, ImgFileFormat format, std::uint8_t selector,
                                   const ScreenPicture& picture) {
    // Refused before the file is created or anything is sent.
    if (!img_picture_ok(picture)) return kLinkBadParameters;
    ImgFileStream file(file_limit(picture));
    if (!file.create(path)) return kPcCannotCreate;

    std::uint16_t result = write_file(file, format, selector, picture);
    // Every failure after creation comes through here, so the unfinished file is discarded in one
    // place. Success counts only once finish has succeeded as well.
    if (result != kLinkOk) {
        file.discard();
        return result;
    }
    return file.finish() ? kLinkOk : kPcCannotStore;
}
