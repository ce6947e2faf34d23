// SPDX-License-Identifier: Apache-2.0
// Screen dumps saved as PCX and TIFF files, read back by independent decoders pixel for
// pixel, and the dumps that fail: none of them leaves a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "remote/img_screen_data.h"
#include "remote/screen_dump.h"
#include "remote/screen_dump_file.h"
#include "tests/remote/screen_dump_fixture.h"

namespace fs = std::filesystem;

namespace {

using ScreenDumpFile = ScreenLineTest;

TEST_F(ScreenDumpFile, DecodersReadBackEveryPixel) {
    struct Case {
        bool colour;
        std::uint16_t width, height;
        ImgFileFormat format;
        const char* decoder;
        std::uintmax_t size;  // 0: not known ahead (PCX run-length data)
    };
    // The TIFF sizes follow from uncompressed pixels after a fixed part: mono packs 8 pixels to a
    // byte, 640 / 8 * 490 = 39200 and 200 / 8 * 30 = 750, while colour takes a byte for each
    // pixel, 640 * 490 = 313600.
    const Case cases[] = {
        {false, 640, 490, ImgFileFormat::Pcx, "pcxtoppm", 0},
        {true, 640, 490, ImgFileFormat::Pcx, "pcxtoppm", 0},
        {false, 640, 490, ImgFileFormat::Tiff, "tifftopnm", 186 + 39200},
        {true, 640, 490, ImgFileFormat::Tiff, "tifftopnm", 3270 + 313600},
        {false, 200, 30, ImgFileFormat::Pcx, "pcxtoppm", 0},
        {false, 200, 30, ImgFileFormat::Tiff, "tifftopnm", 186 + 750},
    };
    std::uint32_t seed = 11;
    for (const Case& c : cases) {
        const std::string what = std::string(c.decoder) + (c.colour ? " colour " : " mono ") +
                                 std::to_string(c.width) + "x" + std::to_string(c.height);
        // Each case raises the seed, so it gets a picture of its own.
        TestPicture test =
            make_picture(c.colour, c.colour ? 640 : c.width, c.colour ? 490 : c.height, ++seed);
        serve(test, seed);
        const std::string file = path("SCREEN");
        ASSERT_EQ(cmd_save_screen_dump(file.c_str(), c.format, 0, picture_of(test)), 0) << what;
        if (c.size) {
            EXPECT_EQ(fs::file_size(file), c.size) << what;
        }

        DecodedImage image = decode_image(c.decoder, file);
        ASSERT_TRUE(image.ok) << what << ": " << image.error;
        // A decoder can succeed and still complain, so its message has to be empty as well.
        EXPECT_EQ(image.error, "") << what;
        EXPECT_EQ(image.width, test.width) << what;
        EXPECT_EQ(image.height, test.height) << what;
        EXPECT_EQ(first_difference(image.rgb, expected_rgb(test.colour, test.pixels), test.width),
                  "")
            << what;

        if (c.format == ImgFileFormat::Tiff) {
            ProgramRun info = run_program({"tiffinfo", file}, file);
            EXPECT_EQ(info.status, 0) << what;
            EXPECT_EQ(info.err, "") << what;
            // Leaving out the first letter matches both "Warning" and "warning".
            EXPECT_EQ(info.out.find("arning"), std::string::npos) << what << ":\n" << info.out;
        }
        // Nothing else may remain in the directory, such as a file used while writing.
        EXPECT_EQ(listing(), std::vector<std::string>{"SCREEN"}) << what;
        // Without this, a later case could pass on the file of an earlier one.
        fs::remove(file);
    }
}

TEST_F(ScreenDumpFile, AFailedDumpLeavesNoFileAndKeepsTheOldOne) {
    const TestPicture test = make_picture(false, 64, 10, 5);
    const std::vector<Bytes> whole = screen_telegrams(encode_picture(test, 5), false, 5, 20);
    std::vector<Bytes> short_of_some = whole;
    short_of_some.pop_back();  // the last telegram lost: fewer pixels than the picture
    std::vector<Bytes> one_more = whole;
    one_more.push_back(screen_data_of(kImgKindMono, {0x55}));
    std::vector<Bytes> colour_too = whole;
    colour_too.push_back(screen_data_of(kImgKindColour, {0x21}));
    std::vector<Bytes> far_too_much(400, screen_data_of(kImgKindMono, {0x1F, 0xFF}));

    struct Case {
        const char* what;
        std::vector<Bytes> series;
        std::vector<Bytes> first_answer;
        bool escape;
        std::uint16_t result;
    };
    // Results tell the causes apart: a refusal gives the control's own number, ESC gives 111 and
    // an unknown kind 104. Too few pixels, too many, or a change of kind after the picture is
    // complete all give 106. The flood of 400 telegrams against a picture of 64 * 10 = 640 pixels
    // gives 101 instead.
    const Case cases[] = {
        {"refused", {}, {{'T', '_', 'E', 'R', 1, 41}}, false, 41},
        {"escape", whole, {}, true, 111},
        {"unknown kind", {screen_data_of(3, {0x55})}, {}, false, 104},
        {"too few pixels", short_of_some, {}, false, 106},
        {"too many pixels", one_more, {}, false, 106},
        {"other kind", colour_too, {}, false, 106},
        {"more than any file of the size", far_too_much, {}, false, 101},
    };
    const std::string file = path("SCREEN.PCX");
    for (ImgFileFormat format : {ImgFileFormat::Pcx, ImgFileFormat::Tiff}) {
        for (const Case& c : cases) {
            // The temporary stream closes at the end of this statement, so the old content is on
            // disk before the dump starts.
            std::ofstream(file) << "the picture before";
            control.series = c.series;
            control.first_answer = c.first_answer;
            // The key is pressed ahead of the call, which runs to its end without returning here.
            if (c.escape) keys->press(kTestEscape);
            EXPECT_EQ(cmd_save_screen_dump(file.c_str(), format, 0, picture_of(test)), c.result)
                << c.what;
            EXPECT_EQ(read_whole(file), "the picture before") << c.what;
            // The same name serves both formats, and no partial file may stay beside it.
            EXPECT_EQ(listing(), std::vector<std::string>{"SCREEN.PCX"}) << c.what;
        }
    }
}

TEST_F(ScreenDumpFile, WhatCannotBeWrittenIsNotAskedFor) {
    // The control has data ready, so a request sent by mistake would be answered and show up in
    // received.
    control.series = {screen_data_of(kImgKindMono, {0x55})};
    ScreenPicture odd = picture_of(make_picture(false, 64, 10, 1));
    // 60 pixels at 8 to a byte would end a row in the middle of a byte.
    odd.width = 60;
    ScreenPicture no_resolution = picture_of(make_picture(false, 64, 10, 1));
    no_resolution.y_denominator = 0;
    const ScreenPicture fine = picture_of(make_picture(false, 64, 10, 1));
    struct Case {
        const char* what;
        std::string file;
        ScreenPicture picture;
        std::uint16_t result;
    };
    // A picture that cannot be stored gives 15, and a path that cannot be opened as a file gives
    // 100. Both have to be found before the control is asked for anything.
    const Case cases[] = {
        {"width not a multiple of 8", path("A.TIF"), odd, 15},
        {"denominator 0", path("A.TIF"), no_resolution, 15},
        {"no such directory", path("NONE/A.TIF"), fine, 100},
        {"a directory", scratch.string() + "/", fine, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cmd_save_screen_dump(c.file.c_str(), ImgFileFormat::Tiff, 0, c.picture), c.result)
            << c.what;
    }
    EXPECT_TRUE(control.received.empty());
    EXPECT_TRUE(listing().empty());
}

// A dump broken off with ESC, then the same screen again: the file is the one a first dump
// gives, although the broken dump stopped inside a byte.
TEST_F(ScreenDumpFile, AfterEscapeTheNextFileIsAsTheFirst) {
    const TestPicture test = make_picture(false, 640, 490, 9);
    serve(test, 9);
    // Kept as a copy, because the series is set afresh before every dump.
    const std::vector<Bytes> series = control.series;
    for (ImgFileFormat format : {ImgFileFormat::Pcx, ImgFileFormat::Tiff}) {
        const std::string first = path("FIRST");
        const std::string again = path("AGAIN");
        control.series = series;
        ASSERT_EQ(cmd_save_screen_dump(first.c_str(), format, 0, picture_of(test)), 0);

        control.series = series;
        // The extra telegram in front makes the broken dump differ from a good one. Pixels left
        // over from it would shift the next picture, and the comparison of the two files below
        // would fail.
        control.series.insert(control.series.begin(), screen_data_of(kImgKindMono, {0xC2}));
        keys->press(kTestEscape);
        ASSERT_EQ(cmd_save_screen_dump(again.c_str(), format, 0, picture_of(test)), 111);
        EXPECT_FALSE(fs::exists(again));

        control.series = series;
        ASSERT_EQ(cmd_save_screen_dump(again.c_str(), format, 0, picture_of(test)), 0);
        // Compared byte for byte, so headers and packing have to agree and not just the decoded
        // picture.
        EXPECT_EQ(read_whole(again), read_whole(first));
        fs::remove(first);
        // The second format uses the same names, and a file left here would break its check that
        // the escaped dump made none.
        fs::remove(again);
    }
}

}  // namespace
