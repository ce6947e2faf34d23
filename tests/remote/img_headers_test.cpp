// SPDX-License-Identifier: Apache-2.0
// The image headers and the PCX palette against bytes written out from the file formats'
// field tables, and the pictures the writers refuse.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "remote/img_headers.h"
#include "remote/img_stream.h"
#include "testkit/bytes.h"

namespace {

// "0A 05 01" as bytes.
Bytes hex(const std::string& text) {
    std::istringstream in(text);
    Bytes bytes;
    // Read as a number, not into a byte type, which would take one character at a time. Any amount
    // of white space separates values, so the double blanks in the tables only group fields. The
    // loop stops at the end of the text or at the first piece that is not hex.
    unsigned value;
    while (in >> std::hex >> value) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

Bytes zeros(std::size_t count) {
    // Parentheses select count and value; braces would ask for a list of two elements.
    return Bytes(count, 0);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Gives the writer a fresh stream with room for 65536 bytes, far more than any header here, so
// lack of room can't be what makes it fail. The result is checked with EXPECT because ASSERT can't
// be used in a function that returns a value.
template <typename Write>
Bytes written(Write write) {
    ImgMemoryStream out(1 << 16);
    EXPECT_EQ(write(out), kImgWritten);
    return out.bytes();
}

// Two colour tables whose components tell their place: colour c has red 0x1000 + c * 0x0101,
// green 0x2000 + c, blue 0xF000 - c.
struct TestColours {
    ScreenColours first, second;
    TestColours() {
        for (std::size_t i = 0; i < kImgColoursPerTable; ++i) {
            first.entry[i] = colour(i);
            // Numbering goes on from the first table, so the 32 colours are consecutive only while
            // a table holds 16 entries.
            second.entry[i] = colour(16 + i);
        }
    }
    // Colour 1 is 0x1101, 0x2001, 0xEFFF. Red differs between colours in both its bytes, so a
    // misplaced entry shows up even where only high bytes are kept. Up to colour 31 nothing
    // overflows 16 bits.
    static ScreenColour colour(std::size_t c) {
        return {static_cast<std::uint16_t>(0x1000 + c * 0x0101),
                static_cast<std::uint16_t>(0x2000 + c), static_cast<std::uint16_t>(0xF000 - c)};
    }
};

TEST(ImgHeaders, PcxHeadersFieldByField) {
    // The pieces add up to 128 bytes. Two-byte fields have the low byte first: 639 is 0x027F,
    // written 7F 02.
    const Bytes colour = join({
        hex("0A 05 01 08"),     // manufacturer, version 5, run-length, 8 bits a pixel
        hex("00 00 00 00"),     // xmin, ymin
        hex("7F 02 E9 01"),     // xmax 639, ymax 489
        hex("46 00 46 00"),     // 70 x 70 dpi
        zeros(48 + 1),          // 16-colour palette, reserved
        hex("01 80 02 01 00"),  // 1 plane, 640 bytes a line, palette information 1
        zeros(58),
    });
    EXPECT_EQ(written([](ImgStream& out) { return img_pcx_header_colour(640, 490, out); }), colour);

    const Bytes mono = join({
        hex("0A 03 01 01"),  // version 3, 1 bit a pixel
        hex("00 00 00 00"),
        hex("7F 02 E9 01"),
        hex("64 00 64 00"),  // 300 / 3 and 200 / 2: 100 x 100
        zeros(49),
        hex("01 50 00 01 00"),  // 80 bytes a line
        zeros(58),
    });
    EXPECT_EQ(
        written([](ImgStream& out) { return img_pcx_header_mono(640, 490, 300, 3, 200, 2, out); }),
        mono);

    // Divisions drop their remainder; other sizes land in xmax, ymax and bytes a line.
    Bytes small =
        written([](ImgStream& out) { return img_pcx_header_mono(16, 1, 301, 3, 7, 2, out); });
    // Stops the test here on a wrong size, since the slices below would otherwise run past the
    // end.
    ASSERT_EQ(small.size(), kImgPcxHeaderSize);
    // Bytes 8 to 15 hold xmax 15, ymax 0, then 301 / 3 = 100 and 7 / 2 = 3.
    EXPECT_EQ(Bytes(small.begin() + 8, small.begin() + 16), hex("0F 00 00 00 64 00 03 00"));
    // Sixteen pixels at one bit each take 2 bytes a line.
    EXPECT_EQ(Bytes(small.begin() + 66, small.begin() + 68), hex("02 00"));
}

TEST(ImgHeaders, PcxPaletteTakesTheHighBytes) {
    TestColours colours;
    Bytes expected = {0x0C};
    for (std::size_t c = 0; c < 32; ++c) {
        ScreenColour colour = TestColours::colour(c);
        expected.insert(expected.end(), {static_cast<std::uint8_t>(colour.red >> 8),
                                         static_cast<std::uint8_t>(colour.green >> 8),
                                         static_cast<std::uint8_t>(colour.blue >> 8)});
    }
    // One marker byte and 256 entries of 3 bytes make 769; the entries after the 32 colours must
    // be zero.
    expected.resize(769, 0);
    EXPECT_EQ(written([&](ImgStream& out) {
                  return img_pcx_palette(colours.first, colours.second, out);
              }),
              expected);
    // Checks the expected bytes themselves against colours 0 and 1 worked out by hand, so a slip
    // in the loop above can't go unnoticed.
    EXPECT_EQ(Bytes(expected.begin() + 1, expected.begin() + 7), hex("10 20 F0 11 20 EF"));
}

TEST(ImgHeaders, TiffMonoHeaderFieldByField) {
    // Each directory entry is 12 bytes: tag, type, count, then a value or an offset. The offsets
    // follow from the layout: 8 + 2 + 13 * 12 + 4 = 170 for the first fraction, 178 for the
    // second, 186 for the pixels. The strip is 80 * 490 = 39200 bytes. Unlike in the PCX header,
    // the resolutions stay undivided fractions.
    const Bytes expected = join({
        hex("49 49 2A 00  08 00 00 00  0D 00"),
        hex("FE 00 04 00 01 00 00 00 00 00 00 00"),  // NewSubfileType 0
        hex("00 01 04 00 01 00 00 00 80 02 00 00"),  // ImageWidth 640
        hex("01 01 04 00 01 00 00 00 EA 01 00 00"),  // ImageLength 490
        hex("02 01 03 00 01 00 00 00 01 00 00 00"),  // BitsPerSample 1
        hex("03 01 03 00 01 00 00 00 01 00 00 00"),  // Compression none
        hex("06 01 03 00 01 00 00 00 01 00 00 00"),  // black is zero
        hex("11 01 04 00 01 00 00 00 BA 00 00 00"),  // StripOffsets 186
        hex("15 01 03 00 01 00 00 00 01 00 00 00"),  // SamplesPerPixel 1
        hex("16 01 04 00 01 00 00 00 EA 01 00 00"),  // RowsPerStrip 490
        hex("17 01 04 00 01 00 00 00 20 99 00 00"),  // StripByteCounts 39200
        hex("1A 01 05 00 01 00 00 00 AA 00 00 00"),  // XResolution at 170
        hex("1B 01 05 00 01 00 00 00 B2 00 00 00"),  // YResolution at 178
        hex("28 01 03 00 01 00 00 00 02 00 00 00"),  // inch
        hex("00 00 00 00"),                          // no next directory
        hex("2C 01 00 00 03 00 00 00"),              // 300 / 3
        hex("C8 00 00 00 02 00 00 00"),              // 200 / 2
    });
    EXPECT_EQ(
        written([](ImgStream& out) { return img_tiff_header_mono(640, 490, 300, 3, 200, 2, out); }),
        expected);
}

TEST(ImgHeaders, TiffColourHeaderFieldByField) {
    // The fourteenth entry, the colour map, moves the fractions to 182 and 190. The writer takes
    // no size or resolution, so 640 x 490 and both fractions, each about 70 dots an inch, are
    // fixed values.
    const Bytes directory = join({
        hex("49 49 2A 00  08 00 00 00  0E 00"), hex("FE 00 04 00 01 00 00 00 00 00 00 00"),
        hex("00 01 04 00 01 00 00 00 80 02 00 00"),  // 640
        hex("01 01 04 00 01 00 00 00 EA 01 00 00"),  // 490
        hex("02 01 03 00 01 00 00 00 08 00 00 00"),  // 8 bits
        hex("03 01 03 00 01 00 00 00 01 00 00 00"),
        hex("06 01 03 00 01 00 00 00 03 00 00 00"),  // palette
        hex("11 01 04 00 01 00 00 00 C6 0C 00 00"),  // StripOffsets 3270
        hex("15 01 03 00 01 00 00 00 01 00 00 00"), hex("16 01 04 00 01 00 00 00 EA 01 00 00"),
        hex("17 01 04 00 01 00 00 00 00 C9 04 00"),  // 313600
        hex("1A 01 05 00 01 00 00 00 B6 00 00 00"),  // at 182
        hex("1B 01 05 00 01 00 00 00 BE 00 00 00"),  // at 190
        hex("28 01 03 00 01 00 00 00 02 00 00 00"),
        hex("40 01 03 00 00 03 00 00 C6 00 00 00"),  // ColorMap, 768 values at 198
        hex("00 00 00 00"),
        hex("00 C4 09 00 AE 23 00 00"),  // 640000 / 9134
        hex("10 7A 07 00 50 1B 00 00"),  // 490000 / 6992
    });
    // The map must start exactly here, because its entry says 198 and the loop below counts from
    // it.
    ASSERT_EQ(directory.size(), 198u);

    Bytes expected = directory;
    // Zero fills all that the loop does not set, including map entries 32 to 255 of each plane.
    expected.resize(kImgTiffColourHeaderSize, 0);
    for (std::size_t c = 0; c < 32; ++c) {
        ScreenColour colour = TestColours::colour(c);
        for (std::size_t plane = 0; plane < 3; ++plane) {
            std::uint16_t value = plane == 0 ? colour.red : plane == 1 ? colour.green : colour.blue;
            // The map holds all reds, then all greens, then all blues, 256 two-byte values each.
            // Green of colour 1 is at 198 + 512 + 2 = 712, as 01 20: the full 16 bits, low byte
            // first, where the PCX palette keeps only the high byte.
            std::size_t at = 198 + plane * 512 + 2 * c;
            expected[at] = static_cast<std::uint8_t>(value);
            expected[at + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    TestColours colours;
    auto colour_header = [&](ImgStream& out) {
        return img_tiff_header_colour(out, colours.first, colours.second);
    };
    EXPECT_EQ(written(colour_header), expected);

    // A monochrome header written before leaves the colour header as it is.
    ImgMemoryStream out(1 << 16);
    // Size and resolution differ from the colour header's, so any value left behind in shared
    // state would show in the second comparison.
    ASSERT_EQ(img_tiff_header_mono(64, 8, 1, 1, 1, 1, out), kImgWritten);
    EXPECT_EQ(written(colour_header), expected);
}

TEST(ImgHeaders, PicturesThatTheDataCouldNotMatchAreRefused) {
    struct Case {
        std::uint16_t width, height, x_denominator, y_denominator;
    };
    // Widths must be multiples of 8 and not zero: 644 leaves 4 pixels over, 7 fills no byte. Zero
    // heights and zero denominators are refused too.
    const Case cases[] = {{0, 490, 1, 1}, {644, 490, 1, 1}, {7, 490, 1, 1},
                          {640, 0, 1, 1}, {640, 490, 0, 1}, {640, 490, 1, 0}};
    for (const Case& c : cases) {
        ImgMemoryStream out(1 << 16);
        EXPECT_EQ(
            img_pcx_header_mono(c.width, c.height, 300, c.x_denominator, 300, c.y_denominator, out),
            kImgBadPicture);
        EXPECT_EQ(img_tiff_header_mono(c.width, c.height, 300, c.x_denominator, 300,
                                       c.y_denominator, out),
                  kImgBadPicture);
        // The colour header takes no denominators, so the last two cases would be a valid 640 x
        // 490 picture for it.
        if (c.x_denominator && c.y_denominator) {
            EXPECT_EQ(img_pcx_header_colour(c.width, c.height, out), kImgBadPicture);
        }
        // A refusal must come before the first byte is written; the one stream stays empty through
        // all the calls.
        EXPECT_TRUE(out.bytes().empty());
    }
}

TEST(ImgHeaders, AStreamThatFailsIsReported) {
    TestColours colours;
    // Room for 100 bytes is less than the smallest output here, the 128-byte PCX header. The
    // arguments are all valid, so only the stream can cause the failure, and it must be told apart
    // from a bad picture.
    ImgMemoryStream out(100);
    EXPECT_EQ(img_pcx_header_colour(640, 490, out), kImgWriteRefused);
    EXPECT_EQ(img_pcx_header_mono(640, 490, 1, 1, 1, 1, out), kImgWriteRefused);
    EXPECT_EQ(img_pcx_palette(colours.first, colours.second, out), kImgWriteRefused);
    EXPECT_EQ(img_tiff_header_colour(out, colours.first, colours.second), kImgWriteRefused);
    EXPECT_EQ(img_tiff_header_mono(640, 490, 1, 1, 1, 1, out), kImgWriteRefused);
}

}  // namespace
