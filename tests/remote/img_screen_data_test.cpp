// SPDX-License-Identifier: Apache-2.0
// The pixel code converters: the bytes they write for each kind of code, the bits they carry
// from one telegram to the next, what they refuse, and whole pictures cut into telegrams at
// random places.
#include <gtest/gtest.h>

#include <string>

#include "remote/img_screen_data.h"
#include "remote/img_stream.h"
#include "testkit/screen_dump_code.h"

namespace {

using Converter = int (*)(std::uint8_t, const std::uint8_t*, std::uint16_t, ImgStream&);

Bytes repeated(std::initializer_list<std::uint8_t> piece, std::size_t times) {
    Bytes all;
    for (std::size_t i = 0; i < times; ++i) all.insert(all.end(), piece);
    return all;
}

// Converts the telegrams' data in order from a fresh start and returns all that was written.
Bytes convert(Converter converter, std::uint8_t kind, const std::vector<Bytes>& telegrams) {
    img_start_screen_data();
    ImgMemoryStream out(1 << 24);
    for (const Bytes& data : telegrams) {
        EXPECT_EQ(converter(kind, data.data(), static_cast<std::uint16_t>(data.size()), out),
                  kImgConverted);
    }
    return out.bytes();
}

TEST(ImgScreenData, WritesTheBytesOfEachCode) {
    struct Case {
        const char* what;
        Converter converter;
        std::uint8_t kind;
        std::vector<Bytes> telegrams;
        Bytes written;
    };
    const Bytes zeros_8192 = [] {
        Bytes b = repeated({0xFF, 0x00}, 16);
        b.insert(b.end(), {0xD0, 0x00});
        return b;
    }();
    const Case cases[] = {
        // Short run of twenty 1s: two whole bytes as a run pair, four bits left; a literal
        // 01001111 finishes 11110100, which needs the run-of-one escape, and leaves 1111; a
        // short run of four 0s finishes 11110000.
        {"pcx mono short run, literal",
         img_pcx_put_screen_data,
         kImgKindMono,
         {{0xF3, 0x4F, 0xC3}},
         {0xC2, 0xFF, 0xC1, 0xF4, 0xC1, 0xF0}},
        {"pcx mono long run of 8192 0s",
         img_pcx_put_screen_data,
         kImgKindMono,
         {{0x1F, 0xFF}},
         zeros_8192},
        {"pcx mono, second kind alike",
         img_pcx_put_screen_data,
         kImgKindMonoAlike,
         {{0x1F, 0xFF}},
         zeros_8192},
        // Short run of three 1s, then three 0s and two 1s: 11100011 needs the escape.
        {"pcx mono byte of 0xC0 and more",
         img_pcx_put_screen_data,
         kImgKindMono,
         {{0xE2, 0xC2, 0xE1}},
         {0xC1, 0xE3}},
        {"pcx mono literals stay plain",
         img_pcx_put_screen_data,
         kImgKindMono,
         {{0x55, 0xAA}},
         {0x55, 0xAA}},
        {"pcx colour one-byte codes",
         img_pcx_put_screen_data,
         kImgKindColour,
         {{0x21, 0x05, 0x42, 0x6A}},
         {0x01, 0xC4, 0x05, 0x02, 0x02, 0xC3, 0x0A}},
        {"pcx colour two-byte code of 100",
         img_pcx_put_screen_data,
         kImgKindColour,
         {{0x8C, 0x83}},
         {0xFF, 0x03, 0xE5, 0x03}},
        {"pcx colour 63, 64 and 0 pixels",
         img_pcx_put_screen_data,
         kImgKindColourAlike,
         {{0x87, 0xE4, 0x88, 0x04, 0x80, 0x1F}},
         {0xFF, 0x04, 0xFF, 0x04, 0xC1, 0x04}},
        {"raw colour two-byte code of 100",
         img_raw_put_screen_data,
         kImgKindColour,
         {{0x8C, 0x83}},
         Bytes(100, 0x03)},
        {"raw colour one-byte codes",
         img_raw_put_screen_data,
         kImgKindColourAlike,
         {{0x05, 0x21}},
         {0x05, 0x05, 0x05, 0x05, 0x01}},
        {"raw mono runs and literal",
         img_raw_put_screen_data,
         kImgKindMono,
         {{0xF3, 0x4F, 0xC3, 0x00, 0x0F}},
         {0xFF, 0xFF, 0xF4, 0xF0, 0x00, 0x00}},
        {"raw mono long run of 8192 1s",
         img_raw_put_screen_data,
         kImgKindMonoAlike,
         {{0x3F, 0xFF}},
         Bytes(1024, 0xFF)},
        // A run of five 0s ends the first telegram; its bits finish a byte with the next
        // telegram's three 1s, in both converters.
        {"raw mono bits carried to the next telegram",
         img_raw_put_screen_data,
         kImgKindMono,
         {{0xC4}, {0xE2, 0x55}},
         {0x07, 0x55}},
        {"pcx mono bits carried to the next telegram",
         img_pcx_put_screen_data,
         kImgKindMono,
         {{0xC4}, {0xE2, 0x55}},
         {0x07, 0x55}},
        // Bits carried over a telegram that holds only part of a byte, into a literal.
        {"raw mono carry through a short telegram",
         img_raw_put_screen_data,
         kImgKindMono,
         {{0xC1}, {0xE0}, {0x40, 0xC4}},
         {0x28, 0x00}},
        {"empty data write nothing", img_raw_put_screen_data, kImgKindColour, {{}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convert(c.converter, c.kind, c.telegrams), c.written) << c.what;
    }
}

TEST(ImgScreenData, RefusesUnknownKindsAndCutOffCodesWritingNothing) {
    struct Case {
        const char* what;
        std::uint8_t kind;
        Bytes data;
        int result;
    };
    const Case cases[] = {
        {"kind 7", 7, {0xF3}, kImgUnknownKind},
        {"kind 0", 0, {0xF3}, kImgUnknownKind},
        {"mono long run cut off", kImgKindMono, {0xF3, 0x55, 0x1F}, kImgCodeCutOff},
        {"colour two-byte code cut off", kImgKindColour, {0x21, 0x8C}, kImgCodeCutOff},
        {"mono code of one byte alone", kImgKindMono, {0xC0}, kImgConverted},
    };
    for (Converter converter : {img_pcx_put_screen_data, img_raw_put_screen_data}) {
        for (const Case& c : cases) {
            img_start_screen_data();
            ImgMemoryStream out(1024);
            EXPECT_EQ(
                converter(c.kind, c.data.data(), static_cast<std::uint16_t>(c.data.size()), out),
                c.result)
                << c.what;
            if (c.result != kImgConverted) {
                EXPECT_TRUE(out.bytes().empty()) << c.what;
                EXPECT_EQ(img_screen_tally().mono_pixels + img_screen_tally().colour_pixels, 0u)
                    << c.what;
            }
        }
    }
}

TEST(ImgScreenData, AStartedDumpDropsTheBitsOfAnEarlierOne) {
    for (Converter converter : {img_pcx_put_screen_data, img_raw_put_screen_data}) {
        ImgMemoryStream out(1024);
        const Bytes broken_off = {0xC4};  // five pixels, then the dump ended
        img_start_screen_data();
        ASSERT_EQ(converter(kImgKindMono, broken_off.data(), 1, out), kImgConverted);
        const Bytes next = {0x55};
        img_start_screen_data();
        ASSERT_EQ(converter(kImgKindMono, next.data(), 1, out), kImgConverted);
        EXPECT_EQ(out.bytes(), Bytes{0x55});
    }
}

TEST(ImgScreenData, AFailedWriteIsReported) {
    const Bytes mono = {0x3F, 0xFF};                            // 8192 pixels
    const Bytes colour = {0x8C, 0x83, 0x8C, 0x83, 0x8C, 0x83};  // 300 pixels
    for (Converter converter : {img_pcx_put_screen_data, img_raw_put_screen_data}) {
        img_start_screen_data();
        ImgMemoryStream small(10);
        EXPECT_EQ(converter(kImgKindMono, mono.data(), 2, small), kImgWriteFailed);
        ImgMemoryStream other(10);
        EXPECT_EQ(converter(kImgKindColour, colour.data(), 6, other), kImgWriteFailed);
    }
    // More than the converter gathers before it hands a piece to the stream.
    img_start_screen_data();
    ImgMemoryStream out(5000);
    const Bytes screen = repeated({0xFF, 0xFF}, 100);
    EXPECT_EQ(img_raw_put_screen_data(kImgKindColour, screen.data(), 200, out), kImgWriteFailed);
}

TEST(ImgScreenData, TallyCountsPixelsByKind) {
    img_start_screen_data();
    ImgMemoryStream out(1 << 20);
    const Bytes mono = {0xF3, 0x4F, 0x1F, 0xFF};
    const Bytes colour = {0x21, 0x05, 0x8C, 0x83, 0x80, 0x00};
    ASSERT_EQ(img_pcx_put_screen_data(kImgKindMono, mono.data(), 4, out), kImgConverted);
    ASSERT_EQ(img_raw_put_screen_data(kImgKindColour, colour.data(), 6, out), kImgConverted);
    EXPECT_EQ(img_screen_tally().mono_pixels, 20u + 8u + 8192u);
    EXPECT_EQ(img_screen_tally().colour_pixels, 1u + 4u + 100u);
    img_start_screen_data();
    EXPECT_EQ(img_screen_tally().mono_pixels, 0u);
}

// Whole pictures, their code cut at random places (pixel counts of every kind, multiples of
// 8 or not): the uncompressed data are the packed pixels, and the PCX data stand for them.
TEST(ImgScreenData, PicturesCutAnywhereComeOutWhole) {
    struct Case {
        bool colour;
        std::uint16_t width, height;
    };
    const Case cases[] = {{false, 640, 490}, {true, 640, 490}, {false, 64, 3}, {true, 8, 1}};
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            TestPicture picture = make_picture(c.colour, c.width, c.height, seed);
            Bytes code = encode_picture(picture, seed);
            std::vector<Bytes> telegrams = screen_telegrams(code, c.colour, seed);
            std::vector<Bytes> data;
            for (const Bytes& t : telegrams) data.emplace_back(t.begin() + 5, t.end());
            std::uint8_t kind = c.colour ? kImgKindColour : kImgKindMono;
            const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                     (c.colour ? " colour" : " mono") + " seed " +
                                     std::to_string(seed);

            EXPECT_EQ(convert(img_raw_put_screen_data, kind, data), packed_pixels(picture)) << what;
            EXPECT_EQ(unpack_pcx(convert(img_pcx_put_screen_data, kind, data)),
                      packed_pixels(picture))
                << what;
            EXPECT_EQ(c.colour ? img_screen_tally().colour_pixels : img_screen_tally().mono_pixels,
                      picture.pixels.size())
                << what;
        }
    }
}

}  // namespace
