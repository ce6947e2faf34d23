// SPDX-License-Identifier: Apache-2.0
// Screen dumps as PNG files: the image kind (1-bit greyscale, 8-bit indexed), every pixel
// read back by pngtopnm, and the dumps and writes that fail without leaving a file.
#include "png/img_png.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "remote/img_screen_data.h"
#include "tests/remote/screen_dump_fixture.h"

namespace fs = std::filesystem;

namespace {

// 254 dpi across, 508 / 2 down: 10000 pixels a metre both ways.
ScreenPicture png_picture(const TestPicture& test) {
    return picture_of(test, 254, 1, 508, 2);
}

// PNG stores its numbers with the highest byte first: 00 00 02 80 is 640. The cast matters where
// char is signed, as a byte above 127 would otherwise set all the higher bits. The caller makes
// sure that four bytes follow `at`.
std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

class PngScreenDump : public ScreenLineTest {
   protected:
    // The base fixture is set up first because path() belongs to it.
    void SetUp() override {
        ScreenLineTest::SetUp();
        file = path("SCREEN.PNG");
    }
    std::string file;
};

TEST_F(PngScreenDump, PngtopnmReadsBackEveryPixel) {
    struct Case {
        bool colour;
        std::uint16_t width, height;
        unsigned bit_depth, colour_type;
    };
    // In a PNG header, colour type 0 is greyscale and 3 is indexed. The 200-pixel picture packs
    // into 25 bytes a row, an odd number.
    const Case cases[] = {{false, 640, 490, 1, 0}, {true, 640, 490, 8, 3}, {false, 200, 30, 1, 0}};
    std::uint32_t seed = 20;
    for (const Case& c : cases) {
        const std::string what = (c.colour ? "colour " : "mono ") + std::to_string(c.width);
        TestPicture test = make_picture(c.colour, c.width, c.height, ++seed);
        // Has to be in place before the dump starts, since the control answers from it while the
        // call runs.
        control.series = screen_telegrams(encode_picture(test, seed), c.colour, seed);
        ASSERT_EQ(img_png_save_screen_dump(file.c_str(), 0, png_picture(test)), 0) << what;

        const std::string png = read_whole(file);
        // The signature takes 8 bytes and the header chunk 25: length 4, name 4, data 13, checksum
        // 4. With 33 present, the fixed positions below, from the name at 12 to the colour type at
        // 25, can be read.
        ASSERT_GT(png.size(), 33u) << what;
        EXPECT_EQ(png.substr(12, 4), "IHDR") << what;
        EXPECT_EQ(big_endian(png, 16), test.width) << what;
        EXPECT_EQ(big_endian(png, 20), test.height) << what;
        EXPECT_EQ(static_cast<unsigned>(png[24]), c.bit_depth) << what;
        EXPECT_EQ(static_cast<unsigned>(png[25]), c.colour_type) << what;
        // The search finds the chunk's name, which is four bytes long, so the count across starts
        // at phys + 4 and the count down at phys + 8.
        std::size_t phys = png.find("pHYs");
        ASSERT_NE(phys, std::string::npos) << what;
        if (!c.colour) {
            EXPECT_EQ(big_endian(png, phys + 4), 10000u) << what;
            EXPECT_EQ(big_endian(png, phys + 8), 10000u) << what;
        }

        DecodedImage image = decode_image("pngtopnm", file);
        ASSERT_TRUE(image.ok) << what << ": " << image.error;
        EXPECT_EQ(image.error, "") << what;
        EXPECT_EQ(first_difference(image.rgb, expected_rgb(c.colour, test.pixels), test.width), "")
            << what;
        // Removed so that the next case cannot pass by reading this picture again.
        fs::remove(file);
    }
}

TEST_F(PngScreenDump, AFailedDumpLeavesNoFile) {
    const TestPicture test = make_picture(true, 640, 490, 4);
    const std::vector<Bytes> whole = screen_telegrams(encode_picture(test, 4), true, 4);
    std::vector<Bytes> short_of_some = whole;
    // With its last telegram gone, the series reaches its end message early, and the dump comes up
    // short of pixels.
    short_of_some.pop_back();
    struct Case {
        const char* what;
        std::vector<Bytes> series;
        bool escape;
        std::uint16_t result;
    };
    const Case cases[] = {
        {"escape", whole, true, 111},
        {"too few pixels", short_of_some, false, 106},
        {"unknown kind", {screen_data_of(1, {})}, false, 104},
    };
    for (const Case& c : cases) {
        // An older file of the same name must survive a failed dump with its contents unchanged.
        std::ofstream(file) << "before";
        control.series = c.series;
        // Pressed before the call, so the key is already waiting when the dump begins.
        if (c.escape) keys->press(kTestEscape);
        EXPECT_EQ(img_png_save_screen_dump(file.c_str(), 0, png_picture(test)), c.result) << c.what;
        EXPECT_EQ(read_whole(file), "before") << c.what;
        // The one entry is the old file; a leftover temporary file would make it two.
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 1)
            << c.what;
    }
    ScreenPicture odd = png_picture(make_picture(false, 64, 2, 1));
    // 12 pixels at one bit each fill one and a half bytes, and the call returns 15 for such a
    // width.
    odd.width = 12;
    EXPECT_EQ(img_png_save_screen_dump(file.c_str(), 0, odd), 15);
    // The directory NONE does not exist, so the file cannot be created.
    EXPECT_EQ(img_png_save_screen_dump((scratch / "NONE" / "A.PNG").c_str(), 0, png_picture(test)),
              100);
}

TEST(PngImage, WritesThatFailAndDataThatDoNotMatchAreReported) {
    const TestPicture test = make_picture(false, 64, 8, 2);
    const Bytes raw = packed_pixels(test);
    ScreenPicture picture = png_picture(test);

    // Room for far more than a 64 by 8 picture needs. This full run also supplies the length from
    // which the last cut is made.
    ImgMemoryStream whole(1 << 20);
    ASSERT_EQ(img_png_put_image(picture, raw.data(), raw.size(), whole), kImgWritten);
    // Every cut of the stream short of the whole image fails, however far libpng had come.
    for (std::size_t limit :
         {std::size_t{0}, std::size_t{8}, std::size_t{40}, whole.bytes().size() - 1}) {
        // A limit of 0 refuses the first byte, 8 leaves room for just the signature, 40 ends
        // beyond the 33 bytes of signature and header, and the last lacks a single byte.
        ImgMemoryStream out(limit);
        EXPECT_EQ(img_png_put_image(picture, raw.data(), raw.size(), out), kImgWriteRefused)
            << limit;
    }
    ImgMemoryStream out(1 << 20);
    // 64 by 8 pixels at one bit each need 64 bytes, and one fewer is passed.
    EXPECT_EQ(img_png_put_image(picture, raw.data(), raw.size() - 1, out), kImgBadPicture);
    // The data stay packed at one bit a pixel, so they no longer fit a picture marked as colour.
    picture.colour = true;
    EXPECT_EQ(img_png_put_image(picture, raw.data(), raw.size(), out), kImgBadPicture);
    // Both mismatches must be found before anything is written, so the stream they share stays
    // empty.
    EXPECT_TRUE(out.bytes().empty());
}

}  // namespace
