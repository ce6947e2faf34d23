// SPDX-License-Identifier: Apache-2.0
// The simulated control's screen: its image files read, and its encoder of the pixel code
// checked against the library's converters, telegram by telegram.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/img_screen_data.h"
#include "remote/img_stream.h"
#include "sim/options.h"
#include "sim/registry.h"
#include "sim/screen_code.h"
#include "sim/screen_image.h"
#include "testkit/screen_dump_code.h"

namespace {

using namespace std::string_literals;

Bytes file_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Copies a test picture field by field into the type the control's encoder takes.
SimScreen screen_of(const TestPicture& picture) {
    SimScreen screen;
    screen.colour = picture.colour;
    screen.width = picture.width;
    screen.height = picture.height;
    screen.pixels = picture.pixels;
    return screen;
}

TEST(SimScreenImage, ReadsPbmAndPgmInBothForms) {
    struct Case {
        const char* what;
        std::string file;
        bool colour;
        Bytes pixels;
    };
    // Raw PBM packs eight pixels to a byte and starts each row on a new one. Ten pixels take two
    // bytes: C0 40 is 11000000 01 and six bits of padding, inverted 0 0 1 1 1 1 1 1 1 0. PGM
    // values are colour numbers and are not scaled to the maximum, so 0x1F of 255 stays 31. The s
    // suffix keeps zero bytes inside a string.
    const Case cases[] = {
        // PBM: 1 is black, which is the control's unlit pixel 0.
        {"plain PBM, comments, digits run together",
         "P1\n# a screen\n3 2\n100\n0 1 1\n",
         false,
         {0, 1, 1, 1, 0, 0}},
        {"raw PBM, rows padded to a byte",
         "P4 10 2\n\xC0\x40\x00\xC0"s,
         false,
         {0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}},
        {"plain PGM", "P2 2 2 31\n0 31\n# half way\n7 1\n", true, {0, 31, 7, 1}},
        {"raw PGM", "P5\n3 1\n255\n\x1F\x00\x05"s, true, {31, 0, 5}},
    };
    for (const Case& c : cases) {
        SimScreen screen;
        std::string error;
        ASSERT_TRUE(sim_read_screen(file_of(c.file), screen, error)) << c.what << ": " << error;
        EXPECT_EQ(screen.colour, c.colour) << c.what;
        // Ties the size to the number of pixels; width and height are not compared one by one.
        EXPECT_EQ(screen.width * screen.height, c.pixels.size()) << c.what;
        EXPECT_EQ(screen.pixels, c.pixels) << c.what;
    }
}

TEST(SimScreenImage, RefusesWhatIsNoScreen) {
    // The cases without a remark: three of four PBM digits, a width of zero, a width of 70000 that
    // 16 bits cannot hold, "P52" where the type runs into the width, and a plain PGM that ends
    // before its one value.
    const std::string files[] = {
        "",
        "P6 1 1 255\n\x01\x02\x03",     // colours, not colour numbers
        "P5 2 1 255\n\x01\x20",         // 32 is no colour number
        "P2 1 1 3\n5\n",                // a value above the image's maximum
        "P5 2 1 65535\n\x00\x01\x00"s,  // two bytes a sample
        "P4 16 2\n\x00\x00\x00"s,       // the raster ends early
        "P1 2 2 1 0 1\n",
        "P5 0 5 31\n",
        "P5 70000 1 31\n",
        "P5 4097 4097 31\n",  // more pixels than any screen
        "P52 1 31\n\x01\x02",
        "P2 1 1 31\n",
    };
    for (const std::string& text : files) {
        SimScreen screen;
        std::string error;
        EXPECT_FALSE(sim_read_screen(file_of(text), screen, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Every piece converted by the library gives the screen back; every piece but the last is full
// and ends inside a byte of monochrome pixels.
TEST(SimScreenCode, TheLibraryReadsBackEveryPixel) {
    struct Case {
        bool colour;
        std::uint16_t width, height;
        // Code bytes per piece, not counting the kind byte in front of them.
        std::size_t piece;
    };
    // Both kinds are cut at the largest piece, 251, and at very small ones, down to a single code
    // byte, where the cuts fall in as many places as possible.
    const Case cases[] = {
        {false, 640, 490, 251}, {false, 640, 490, 2}, {false, 200, 30, 1}, {false, 64, 10, 17},
        {true, 640, 490, 251},  {true, 200, 30, 1},   {true, 64, 10, 3},
    };
    // Counting up from a fixed start gives the seven pictures the seeds 4 to 10: different from
    // one another, yet the same in every run.
    std::uint32_t seed = 3;
    for (const Case& c : cases) {
        const std::string what = std::string(c.colour ? "colour " : "mono ") +
                                 std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 " piece " + std::to_string(c.piece);
        const TestPicture picture = make_picture(c.colour, c.width, c.height, ++seed);
        const std::vector<Bytes> pieces = sim_screen_pieces(screen_of(picture), c.piece);
        ASSERT_FALSE(pieces.empty()) << what;

        // Called once for each picture and not for each piece: the converter has to carry a partly
        // filled byte from one piece into the next, and must not carry one over from the picture
        // before.
        img_start_screen_data();
        ImgMemoryStream out(1 << 20);
        std::size_t odd_ends = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Bytes& p = pieces[i];
            // The kind byte and at least one code byte; without this the size passed below could
            // wrap around.
            ASSERT_GE(p.size(), 2u) << what;
            ASSERT_EQ(p[0], c.colour ? kSimKindColour : kSimKindMono) << what;
            ASSERT_EQ(img_raw_put_screen_data(p[0], p.data() + 1,
                                              static_cast<std::uint16_t>(p.size() - 1), out),
                      kImgConverted)
                << what << " piece " << i;
            // The last piece holds whatever is left over, so neither its length nor where it ends
            // is checked.
            if (i + 1 == pieces.size()) break;
            EXPECT_EQ(p.size() - 1, c.piece) << what << " piece " << i;
            const ImgScreenTally tally = img_screen_tally();
            // The tally is read after the conversion, so a remainder by 8 means the output stands
            // inside a byte at this cut.
            const std::uint64_t pixels = c.colour ? tally.colour_pixels : tally.mono_pixels;
            if (pixels % 8 != 0) ++odd_ends;
        }
        if (!c.colour) {
            // Every cut counted, which is one fewer than the pieces; a single piece would need
            // none. Colour pictures are left out of this rule.
            EXPECT_EQ(odd_ends, pieces.size() - 1) << what;
        }
        EXPECT_EQ(out.bytes(), packed_pixels(picture)) << what;
    }
}

TEST(SimScreenOptions, FaultsAndFileNamesAreCheckedAtStart) {
    struct Case {
        std::vector<std::string> args;
        bool accepted;
    };
    // "cut" takes a position after @ that must be a number, while "extra" and "short" stand alone.
    // An image is named without a way out of its directory, and 252 is one above the largest
    // piece.
    const Case cases[] = {
        {{"--screen-fault", "cut@3"}, true},    {{"--screen-fault", "extra"}, true},
        {{"--screen-fault", "short"}, true},    {{"--screen-fault", "early@0"}, false},
        {{"--screen-fault", "extra@2"}, false}, {{"--screen-fault", "cut@x"}, false},
        {{"--screen-fault", "lost"}, false},    {{"--screen", "shot.pbm"}, true},
        {{"--screen", "../shot.pbm"}, false},   {{"--screen-piece", "252"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"zemsim", "--root", "/r"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        SimOptions options;
        std::string error;
        // Uses the program's full registry, as these options come from a topic that registers
        // itself there and not from the parser.
        OptionsResult result = sim_parse_options(static_cast<int>(argv.size()), argv.data(),
                                                 sim_registry(), options, error);
        EXPECT_EQ(result == OptionsResult::kRun, c.accepted) << c.args[1] << ": " << error;
        if (c.accepted) {
            // The setting keeps the text as it was given, "cut@3" included, and not its parts.
            EXPECT_EQ(options.settings[c.args[0]], c.args[1]);
        }
    }
}

}  // namespace
