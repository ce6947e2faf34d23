// Screen dumps as PNG files: the image kind (1-bit greyscale, 8-bit indexed), every pixel
// read back by pngtopnm, and the dumps and writes that fail without leaving a file.
#include "png/img_png.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_device.h"
#include "platform/virtual_clock.h"
#include "remote/img_screen_data.h"
#include "tests/remote/img_decoded.h"
#include "tests/remote/screen_dump_code.h"
#include "tests/remote/series_control.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEscape = 27;

ScreenPicture picture_of(const TestPicture& test) {
    ScreenPicture picture;
    picture.colour = test.colour;
    picture.width = test.width;
    picture.height = test.height;
    picture.x_numerator = 254;  // 254 dpi: 10000 pixels a metre
    picture.x_denominator = 1;
    picture.y_numerator = 508;
    picture.y_denominator = 2;
    TestScreenColours colours;
    picture.first = colours.first;
    picture.second = colours.second;
    return picture;
}

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

class PngScreenDump : public ::testing::Test {
   protected:
    void SetUp() override {
        char pattern[] = "/tmp/png-dump-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        file = (scratch / "SCREEN.PNG").string();
        plat_serial_install(0, &device);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
    }
    void TearDown() override {
        link_close();
        plat_serial_install(0, nullptr);
        fs::remove_all(scratch);
    }

    fs::path scratch;
    std::string file;
    ScopedVirtualClock clock;
    ScopedFakeKeyboard keys;
    MemorySerialDevice device;
    ScreenControl control{device};
};

TEST_F(PngScreenDump, PngtopnmReadsBackEveryPixel) {
    struct Case {
        bool colour;
        std::uint16_t width, height;
        unsigned bit_depth, colour_type;
    };
    const Case cases[] = {{false, 640, 490, 1, 0}, {true, 640, 490, 8, 3}, {false, 200, 30, 1, 0}};
    std::uint32_t seed = 20;
    for (const Case& c : cases) {
        const std::string what = (c.colour ? "colour " : "mono ") + std::to_string(c.width);
        TestPicture test = make_picture(c.colour, c.width, c.height, ++seed);
        control.series = screen_telegrams(encode_picture(test, seed), c.colour, seed);
        ASSERT_EQ(img_png_save_screen_dump(file.c_str(), 0, picture_of(test)), 0) << what;

        const std::string png = read_whole(file);
        ASSERT_GT(png.size(), 33u) << what;
        EXPECT_EQ(png.substr(12, 4), "IHDR") << what;
        EXPECT_EQ(big_endian(png, 16), test.width) << what;
        EXPECT_EQ(big_endian(png, 20), test.height) << what;
        EXPECT_EQ(static_cast<unsigned>(png[24]), c.bit_depth) << what;
        EXPECT_EQ(static_cast<unsigned>(png[25]), c.colour_type) << what;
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
        fs::remove(file);
    }
}

TEST_F(PngScreenDump, AFailedDumpLeavesNoFile) {
    const TestPicture test = make_picture(true, 640, 490, 4);
    const std::vector<Bytes> whole = screen_telegrams(encode_picture(test, 4), true, 4);
    std::vector<Bytes> short_of_some = whole;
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
        std::ofstream(file) << "before";
        control.series = c.series;
        if (c.escape) keys->press(kEscape);
        EXPECT_EQ(img_png_save_screen_dump(file.c_str(), 0, picture_of(test)), c.result) << c.what;
        EXPECT_EQ(read_whole(file), "before") << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 1)
            << c.what;
    }
    ScreenPicture odd = picture_of(make_picture(false, 64, 2, 1));
    odd.width = 12;
    EXPECT_EQ(img_png_save_screen_dump(file.c_str(), 0, odd), 15);
    EXPECT_EQ(img_png_save_screen_dump((scratch / "NONE" / "A.PNG").c_str(), 0, picture_of(test)),
              100);
}

TEST(PngImage, WritesThatFailAndDataThatDoNotMatchAreReported) {
    const TestPicture test = make_picture(false, 64, 8, 2);
    const Bytes raw = packed_pixels(test);
    ScreenPicture picture = picture_of(test);

    ImgMemoryStream whole(1 << 20);
    ASSERT_EQ(img_png_put_image(picture, raw.data(), raw.size(), whole), kImgWritten);
    // Every cut of the stream short of the whole image fails, however far libpng had come.
    for (std::size_t limit :
         {std::size_t{0}, std::size_t{8}, std::size_t{40}, whole.bytes().size() - 1}) {
        ImgMemoryStream out(limit);
        EXPECT_EQ(img_png_put_image(picture, raw.data(), raw.size(), out), kImgWriteRefused)
            << limit;
    }
    ImgMemoryStream out(1 << 20);
    EXPECT_EQ(img_png_put_image(picture, raw.data(), raw.size() - 1, out), kImgBadPicture);
    picture.colour = true;
    EXPECT_EQ(img_png_put_image(picture, raw.data(), raw.size(), out), kImgBadPicture);
    EXPECT_TRUE(out.bytes().empty());
}

}  // namespace
