// SPDX-License-Identifier: Apache-2.0
#include "remote/img_headers.h"

namespace {

// ---- little-endian fields ----

void put16(std::uint8_t* at, std::uint16_t value) {
    // Storing byte by byte makes the result independent of the host's byte order and of the
    // alignment of `at`.
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
    // The low half goes first: 640000, which is 0x0009C400, becomes 00 C4 09 00.
    put16(at, static_cast<std::uint16_t>(value));
    put16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

int write(ImgStream& out, const std::uint8_t* bytes, std::size_t count) {
    return out.put(bytes, count) ? kImgWritten : kImgWriteRefused;
}

// Monochrome rows are whole bytes, so a width must be a multiple of 8 for the header to match
// the data.
bool picture_size_ok(std::uint16_t width, std::uint16_t height) {
    // Zero passes the multiple-of-8 test, so it needs its own check; a zero width or height would
    // also wrap the last coordinate in the PCX header to 65535.
    return width != 0 && width % 8 == 0 && height != 0;
}

bool resolution_ok(std::uint16_t x_denominator, std::uint16_t y_denominator) {
    // The mono PCX header divides by these, and the TIFF header stores them as the lower half of a
    // fraction. A zero numerator is let through.
    return x_denominator != 0 && y_denominator != 0;
}

// ---- PCX ----

constexpr std::uint8_t kPcxManufacturer = 0x0A;
constexpr std::uint8_t kPcxVersionColour = 5;  // with a 256-colour palette after the data
constexpr std::uint8_t kPcxVersionMono = 3;    // without palette
constexpr std::uint8_t kPcxRunLength = 1;
constexpr std::uint16_t kPcxColourResolution = 70;
constexpr std::uint8_t kPcxPlanes = 1;
constexpr std::uint16_t kPcxPaletteInfo = 1;
constexpr std::uint8_t kPcxPaletteMark = 0x0C;
constexpr std::size_t kPcxPaletteEntries = 256;

// What differs between the colour and mono headers. Both callers fill it by position, so the order
// of the members must match their lists; swapping two of the same type would still compile.
struct PcxFields {
    std::uint8_t version;
    std::uint8_t bits_per_pixel;
    std::uint16_t width, height;
    std::uint16_t x_resolution, y_resolution;
    std::uint16_t bytes_per_line;
};

int write_pcx_header(const PcxFields& f, ImgStream& out) {
    // Zeroed first, because the fields not set below are written out too and must not carry stack
    // contents.
    std::uint8_t header[kImgPcxHeaderSize] = {};
    header[0] = kPcxManufacturer;
    header[1] = f.version;
    header[2] = kPcxRunLength;
    header[3] = f.bits_per_pixel;
    put16(header + 4, 0);  // xmin
    put16(header + 6, 0);  // ymin
    // The window's corners are inclusive, so a 640 pixel wide picture has 639 here. The callers
    // have already refused zero sizes.
    put16(header + 8, static_cast<std::uint16_t>(f.width - 1));
    put16(header + 10, static_cast<std::uint16_t>(f.height - 1));
    put16(header + 12, f.x_resolution);
    put16(header + 14, f.y_resolution);
    // 16..63: the 16-colour palette, unused; 64: reserved.
    header[65] = kPcxPlanes;
    put16(header + 66, f.bytes_per_line);
    put16(header + 68, kPcxPaletteInfo);
    // 70..127: filler.
    return write(out, header, sizeof header);
}

// The high byte of a 16-bit colour component.
std::uint8_t high_byte(std::uint16_t component) {
    // The PCX palette has 8 bits a component, so 0x80FF becomes 0x80, cut and not rounded; the
    // TIFF colour map takes all 16 bits.
    return static_cast<std::uint8_t>(component >> 8);
}

// ---- TIFF ----

constexpr std::uint8_t kTiffStart[4] = {'I', 'I', 0x2A, 0x00};
// The directory follows the 8 bytes of the file start: its entry count is at 8 and its entries
// begin at 10. The constructor below places the count with a literal 8, so the two must change
// together.
constexpr std::uint32_t kTiffFirstDirectory = 8;
constexpr std::size_t kTiffEntriesAt = 10;
constexpr std::size_t kTiffEntrySize = 12;

constexpr std::uint16_t kTiffShort = 3;
constexpr std::uint16_t kTiffLong = 4;
constexpr std::uint16_t kTiffRational = 5;

constexpr std::uint16_t kTagNewSubfileType = 254;
constexpr std::uint16_t kTagImageWidth = 256;
constexpr std::uint16_t kTagImageLength = 257;
constexpr std::uint16_t kTagBitsPerSample = 258;
constexpr std::uint16_t kTagCompression = 259;
constexpr std::uint16_t kTagPhotometric = 262;
constexpr std::uint16_t kTagStripOffsets = 273;
constexpr std::uint16_t kTagSamplesPerPixel = 277;
constexpr std::uint16_t kTagRowsPerStrip = 278;
constexpr std::uint16_t kTagStripByteCounts = 279;
constexpr std::uint16_t kTagXResolution = 282;
constexpr std::uint16_t kTagYResolution = 283;
constexpr std::uint16_t kTagResolutionUnit = 296;
constexpr std::uint16_t kTagColorMap = 320;

constexpr std::uint16_t kTiffUncompressed = 1;
constexpr std::uint16_t kTiffBlackIsZero = 1;
constexpr std::uint16_t kTiffPalette = 3;
constexpr std::uint16_t kTiffInch = 2;

// The colour header's layout: 14 entries, the resolutions, then the colour map area. The map
// has 3 x 256 entries (as 8 bits a sample require), reds, greens and blues 512 bytes apart.
constexpr std::uint16_t kTiffColourEntries = 14;
// The first byte after the directory: 10 + 14 entries of 12 bytes + 4 bytes for the next
// directory's offset = 182. Each resolution takes 8 bytes, giving 190 and 198. Another entry moves
// them all by 12.
constexpr std::uint32_t kTiffColourXResolutionAt = 182;
constexpr std::uint32_t kTiffColourYResolutionAt = 190;
constexpr std::uint32_t kTiffColourMapAt = 198;
constexpr std::uint32_t kTiffColourMapEntries = 256;
constexpr std::uint32_t kTiffColourMapPlane = kTiffColourMapEntries * 2;
// As fractions both come to about 70.1 dots an inch, close to the whole 70 that the colour PCX
// header gives.
constexpr std::uint32_t kTiffColourXResolution[2] = {640000, 9134};
constexpr std::uint32_t kTiffColourYResolution[2] = {490000, 6992};
constexpr std::uint16_t kTiffColourBits = 8;

constexpr std::uint16_t kTiffMonoEntries = 13;
// Counted as for colour with one entry less: 10 + 13 * 12 + 4 = 170.
constexpr std::uint32_t kTiffMonoXResolutionAt = 170;
constexpr std::uint32_t kTiffMonoYResolutionAt = 178;
constexpr std::uint16_t kTiffMonoBits = 1;

// Writes the file start and a directory of `entry_count` entries, which the caller fills with
// add(); the offset of the next directory (none) follows the entries.
class TiffDirectory {
   public:
    // `header` must be zeroed, must hold the whole directory and must outlive this object, which
    // keeps only the pointer. `entry_count` has to equal the number of add() calls that follow,
    // since nothing here compares them.
    TiffDirectory(std::uint8_t* header, std::uint16_t entry_count) : header_(header) {
        for (std::size_t i = 0; i < sizeof kTiffStart; ++i) header_[i] = kTiffStart[i];
        put32(header_ + 4, kTiffFirstDirectory);
        put16(header_ + 8, entry_count);
        // Zero ends the chain of directories. With 14 entries it lies at 178, just before the
        // first resolution.
        put32(header_ + kTiffEntriesAt + entry_count * kTiffEntrySize, 0);
    }

    // Entries are placed in call order, and TIFF wants them by ascending tag, so the caller must
    // add them that way. One call beyond `entry_count` would overwrite the next directory's
    // offset.
    void add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        std::uint8_t* entry = header_ + kTiffEntriesAt + used_ * kTiffEntrySize;
        put16(entry, tag);
        put16(entry + 2, type);
        put32(entry + 4, count);
        // A short sits in the first two bytes of the value field. The colour map has this type as
        // well, but its value is an offset: with the upper bytes zero, 198 reads the same as a
        // 32-bit offset, which holds for offsets below 65536.
        if (type == kTiffShort) {
            put16(entry + 8, static_cast<std::uint16_t>(value));  // the other two bytes stay 0
        } else {
            put32(entry + 8, value);
        }
        ++used_;
    }

   private:
    std::uint8_t* header_;
    std::size_t used_ = 0;
};

// Filled by position like PcxFields. The members ending in `_at` are offsets from the start of the
// file; the resolutions are only pointed to, and the caller stores them with put_rational().
struct TiffFields {
    std::uint32_t width, height;
    std::uint16_t bits, photometric;
    std::uint32_t strip_at, strip_bytes;
    std::uint32_t x_resolution_at, y_resolution_at;
};

// The entries both headers have, in tag order; the colour header adds its map after them.
void add_common_entries(TiffDirectory& directory, const TiffFields& f) {
    // These 13 entries are the whole mono directory. Adding one here means raising both entry
    // counts and moving the offsets derived from them.
    directory.add(kTagNewSubfileType, kTiffLong, 1, 0);
    directory.add(kTagImageWidth, kTiffLong, 1, f.width);
    directory.add(kTagImageLength, kTiffLong, 1, f.height);
    directory.add(kTagBitsPerSample, kTiffShort, 1, f.bits);
    directory.add(kTagCompression, kTiffShort, 1, kTiffUncompressed);
    directory.add(kTagPhotometric, kTiffShort, 1, f.photometric);
    directory.add(kTagStripOffsets, kTiffLong, 1, f.strip_at);
    directory.add(kTagSamplesPerPixel, kTiffShort, 1, 1);
    // The whole picture is one strip, so the strip's offset and byte count are single values that
    // fit inside their entries.
    directory.add(kTagRowsPerStrip, kTiffLong, 1, f.height);
    directory.add(kTagStripByteCounts, kTiffLong, 1, f.strip_bytes);
    // A rational takes 8 bytes and the value field has 4, so the entry carries the offset of the
    // fraction.
    directory.add(kTagXResolution, kTiffRational, 1, f.x_resolution_at);
    directory.add(kTagYResolution, kTiffRational, 1, f.y_resolution_at);
    directory.add(kTagResolutionUnit, kTiffShort, 1, kTiffInch);
}

void put_rational(std::uint8_t* at, std::uint32_t numerator, std::uint32_t denominator) {
    put32(at, numerator);
    put32(at + 4, denominator);
}

// The colour map's three values of colour `index`.
void put_map_colour(std::uint8_t* map, std::size_t index, const ScreenColour& colour) {
    // The map is stored by component and not by colour: index 3 puts its red at 6, its green at
    // 518 and its blue at 1030.
    put16(map + 2 * index, colour.red);
    put16(map + kTiffColourMapPlane + 2 * index, colour.green);
    put16(map + 2 * kTiffColourMapPlane + 2 * index, colour.blue);
}

}  // namespace

int img_pcx_header_colour(std::uint16_t width, std::uint16_t height, ImgStream& out) {
    if (!picture_size_ok(width, height)) return kImgBadPicture;
    // At 8 bits a pixel a row has as many bytes as pixels, hence `width` again as the bytes per
    // line.
    return write_pcx_header(
        {kPcxVersionColour, 8, width, height, kPcxColourResolution, kPcxColourResolution, width},
        out);
}

int img_pcx_header_mono(std::uint16_t width, std::uint16_t height, std::uint16_t x_numerator,
                        std::uint16_t x_denominator, std::uint16_t y_numerator,
                        std::uint16_t y_denominator, ImgStream& out) {
    if (!picture_size_ok(width, height) || !resolution_ok(x_denominator, y_denominator)) {
        return kImgBadPicture;
    }
    // PCX has room only for whole numbers, so the division drops the fraction: 200 / 3 is stored
    // as 66. A row of 640 pixels at one bit each gives 80 bytes per line.
    return write_pcx_header(
        {kPcxVersionMono, 1, width, height, static_cast<std::uint16_t>(x_numerator / x_denominator),
         static_cast<std::uint16_t>(y_numerator / y_denominator),
         static_cast<std::uint16_t>(width / 8)},
        out);
}

int img_pcx_palette(const ScreenColours& first, const ScreenColours& second, ImgStream& out) {
    std::uint8_t block[kImgPcxPaletteSize] = {};
    block[0] = kPcxPaletteMark;
    std::uint8_t* entry = block + 1;
    // The second table's colours continue the numbering of the first. An entry that neither table
    // fills stays zero, which is black.
    for (const ScreenColours* table : {&first, &second}) {
        for (const ScreenColour& colour : table->entry) {
            *entry++ = high_byte(colour.red);
            *entry++ = high_byte(colour.green);
            *entry++ = high_byte(colour.blue);
        }
    }
    static_assert(kImgPcxPaletteSize == 1 + 3 * kPcxPaletteEntries);
    return write(out, block, sizeof block);
}

int img_tiff_header_colour(ImgStream& out, const ScreenColours& first,
                           const ScreenColours& second) {
    std::uint8_t header[kImgTiffColourHeaderSize] = {};

    TiffDirectory directory(header, kTiffColourEntries);
    // The picture size is fixed here, so there is nothing to check. The pixels start right after
    // the header, and at one byte each their number is also the strip's byte count.
    add_common_entries(directory, {kImgColourWidth, kImgColourHeight, kTiffColourBits, kTiffPalette,
                                   kImgTiffColourHeaderSize, kImgColourPixels,
                                   kTiffColourXResolutionAt, kTiffColourYResolutionAt});
    // Tag 320 comes after the last common tag, 296, so the order holds. The count is in values,
    // not bytes: 3 * 256 = 768.
    directory.add(kTagColorMap, kTiffShort, 3 * kTiffColourMapEntries, kTiffColourMapAt);
    put_rational(header + kTiffColourXResolutionAt, kTiffColourXResolution[0],
                 kTiffColourXResolution[1]);
    put_rational(header + kTiffColourYResolutionAt, kTiffColourYResolution[0],
                 kTiffColourYResolution[1]);

    std::uint8_t* map = header + kTiffColourMapAt;
    // Same numbering as in img_pcx_palette(), so a pixel value selects the same colour in both
    // formats.
    for (std::size_t i = 0; i < kImgColoursPerTable; ++i) {
        put_map_colour(map, i, first.entry[i]);
        put_map_colour(map, kImgColoursPerTable + i, second.entry[i]);
    }
    // The map takes 3 * 512 = 1536 bytes from 198, so the header must reach at least 1734.
    static_assert(kTiffColourMapAt + 3 * kTiffColourMapPlane <= kImgTiffColourHeaderSize);
    return write(out, header, sizeof header);
}

int img_tiff_header_mono(std::uint16_t width, std::uint16_t height, std::uint16_t x_numerator,
                         std::uint16_t x_denominator, std::uint16_t y_numerator,
                         std::uint16_t y_denominator, ImgStream& out) {
    if (!picture_size_ok(width, height) || !resolution_ok(x_denominator, y_denominator)) {
        return kImgBadPicture;
    }
    std::uint8_t header[kImgTiffMonoHeaderSize] = {};
    TiffDirectory directory(header, kTiffMonoEntries);
    // Widened before multiplying, as two large 16-bit sizes would overflow an int. The division is
    // exact because the width is a multiple of 8: 640 by 480 gives 38400 bytes.
    const std::uint32_t strip_bytes = std::uint32_t{width} * height / 8;
    add_common_entries(directory,
                       {width, height, kTiffMonoBits, kTiffBlackIsZero, kImgTiffMonoHeaderSize,
                        strip_bytes, kTiffMonoXResolutionAt, kTiffMonoYResolutionAt});
    // The fraction is stored as given, so this header keeps the precision that the PCX one drops.
    put_rational(header + kTiffMonoXResolutionAt, x_numerator, x_denominator);
    put_rational(header + kTiffMonoYResolutionAt, y_numerator, y_denominator);
    return write(out, header, sizeof header);
}
