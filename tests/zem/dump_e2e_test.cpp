// SPDX-License-Identifier: Apache-2.0
// Screen dumps with zem against the simulated control: the file its name asks for, read back
// by independent decoders, and the dumps that must leave no file or keep the old one.
#include <filesystem>

#include "tests/remote/img_decoded.h"
#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

// A monochrome 16 x 2 picture in two S_SD telegrams: eight literal pixels 01001111 and a run
// of eight 1s, then a run of eight 0s and the literal pixels again.
constexpr char kMonoReply[] = "R_SD=S_SD:024fe7,S_SD:02c74f,T_FD";
const std::vector<std::uint8_t> kMonoPixels = {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1};

// The whole colour screen in colour 1, as two-byte codes of up to 1023 pixels, 125 codes to a
// telegram.
std::string colour_reply() {
    std::vector<std::string> codes;
    for (std::uint32_t left = kImgColourPixels; left > 0;) {
        std::uint32_t count = left > 1023 ? 1023 : left;
        std::uint32_t word = 0x8000 | (count << 5) | 1;
        codes.push_back(hex(std::string{static_cast<char>(word >> 8), static_cast<char>(word)}));
        left -= count;
    }
    std::string reply = "R_SD=";
    for (std::size_t at = 0; at < codes.size(); at += 125) {
        reply += "S_SD:05";
        for (std::size_t i = at; i < at + 125 && i < codes.size(); ++i) reply += codes[i];
        reply += ",";
    }
    return reply + "T_FD";
}

TEST_F(ZemTool, DumpWritesTheFormatItsNameAsksFor) {
    start_sim({"--reply", kMonoReply});
    struct Case {
        const char* name;
        const char* decoder;
    };
    const Case cases[] = {{"screen.png", "pngtopnm"},
                          {"screen.pcx", "pcxtoppm"},
                          {"screen.tif", "tifftopnm"},
                          {"SCREEN.TIFF", "tifftopnm"}};
    for (const Case& c : cases) {
        ZemResult r = zem({"dump", "--mono", "16x2", "--selector", "7", c.name});
        ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "");
        DecodedImage image = decode_image(c.decoder, (work_ / c.name).string());
        ASSERT_TRUE(image.ok) << c.name << ": " << image.error;
        EXPECT_EQ(image.width, 16u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(first_difference(image.rgb, expected_rgb(false, kMonoPixels), 16), "") << c.name;
    }
    EXPECT_EQ(pc_telegrams()[1], "R_SD 07");
    EXPECT_EQ(pc_telegrams()[0], "A_LG " + text_hex("SCREEN"));
}

TEST_F(ZemTool, ColourDumpHasThePcColours) {
    start_sim({"--reply", colour_reply()});
    for (const char* name : {"colour.png", "colour.pcx"}) {
        ZemResult r = zem({"dump", name});
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;
        DecodedImage image = decode_image(
            std::string(name).ends_with(".png") ? "pngtopnm" : "pcxtoppm", (work_ / name).string());
        ASSERT_TRUE(image.ok) << image.error;
        EXPECT_EQ(image.width, kImgColourWidth);
        EXPECT_EQ(image.height, kImgColourHeight);
        // Colour 1 is the PC's blue.
        std::vector<std::uint8_t> blue;
        for (std::uint32_t i = 0; i < kImgColourPixels; ++i) blue.insert(blue.end(), {0, 0, 0xAA});
        EXPECT_EQ(first_difference(image.rgb, blue, kImgColourWidth), "") << name;
    }
}

TEST_F(ZemTool, DumpThatFailsLeavesNoFileAndAnOldOneStaysWithoutForce) {
    start_sim({"--refuse", "R_SD=41"});
    ZemResult refused = zem({"dump", "screen.png"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "zem: dump: Window type/screen number wrong or inhibited\n");
    EXPECT_FALSE(fs::exists(work_ / "screen.png"));

    sim_.reset();
    start_sim({"--reply", kMonoReply});
    write_local("old.png", "keep me");
    ZemResult kept = zem({"dump", "--mono", "16x2", "old.png"});
    EXPECT_EQ(kept.code, 1);
    EXPECT_EQ(kept.err, "zem: dump: old.png exists; give --force to replace it\n");
    EXPECT_EQ(read_file(work_ / "old.png"), "keep me");
    EXPECT_TRUE(sim().telegram_lines().empty());  // refused before the port was opened

    ZemResult forced = zem({"dump", "--mono", "16x2", "--force", "old.png"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_TRUE(decode_image("pngtopnm", (work_ / "old.png").string()).ok);
}

// The kind byte of the control's telegrams decides: a colour screen is colour whatever --mono
// says, a monochrome one is taken 640 pixels wide unless --mono gives its size, and a dump
// that fills no picture, or holds a kind the PC does not know, says so.
TEST_F(ZemTool, DumpTakesTheScreensKindFromItsTelegrams) {
    start_sim({"--reply", colour_reply()});
    ZemResult colour = zem({"dump", "--mono", "16x2", "c.png"});
    ASSERT_EQ(colour.code, 0) << colour.err;
    DecodedImage image = decode_image("pngtopnm", (work_ / "c.png").string());
    EXPECT_EQ(image.width, kImgColourWidth);

    sim_.reset();
    start_sim({"--reply", kMonoReply});
    ZemResult unsized = zem({"dump", "m.png"});
    EXPECT_EQ(unsized.code, 1);
    EXPECT_EQ(unsized.err,
              "zem: dump: the dump cannot be converted: 32 monochrome pixels do not fill a 640x0 "
              "picture; give its size with --mono\n");
    EXPECT_FALSE(fs::exists(work_ / "m.png"));

    sim_.reset();
    start_sim({"--reply", "R_SD=S_SD:07ff,T_FD"});
    ZemResult unknown = zem({"dump", "u.png"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err,
              "zem: dump: the control's screen data cannot be converted (a kind or a code this PC "
              "does not know)\n");
}

TEST_F(ZemTool, AMonochromeScreenAsWideAsTheColourOneNeedsNoSize) {
    // 640 x 3, black (the control's pixel 0) but for the first pixel.
    std::string pbm = "P1\n640 3\n";
    for (int i = 0; i < 640 * 3; ++i) pbm += i == 0 ? "0 " : "1 ";
    std::ofstream(fs::path(root_.path()) / "screen.pnm") << pbm;
    start_sim();
    ZemResult r = zem({"dump", "mono.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    DecodedImage image = decode_image("pngtopnm", (work_ / "mono.png").string());
    ASSERT_TRUE(image.ok) << image.error;
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 3u);
}

}  // namespace
}  // namespace zem_test
