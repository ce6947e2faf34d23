// SPDX-License-Identifier: Apache-2.0
// The screen dump over the in-memory line against a scripted control: the telegrams on the
// wire, the pixels that reach the stream, and every way a dump ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/errors.h"
#include "link/link.h"
#include "remote/img_screen_data.h"
#include "remote/screen_dump.h"
#include "tests/remote/screen_dump_fixture.h"

namespace {

class ScreenDump : public ScreenLineTest {
   protected:
    // Runs a dump into a fresh memory stream of `limit` bytes.
    std::uint16_t dump(bool pcx, std::size_t limit = 1 << 22, std::uint8_t selector = 0) {
        out = std::make_unique<ImgMemoryStream>(limit);
        return cmd_read_screen_dump(*out, pcx ? 1 : 0, selector);
    }

    std::unique_ptr<ImgMemoryStream> out;
};

TEST_F(ScreenDump, OneTelegramCrossesTheLineByteForByte) {
    control.series = {screen_data_of(kImgKindMono, {0x55})};
    ASSERT_EQ(dump(false, 1 << 22, 0x10), 0);
    EXPECT_EQ(out->bytes(), Bytes{0x55});

    const Bytes expected = {
        0x05,                                                        // ENQ
        0x10, 0x02, 0x52, 0x5F, 0x53, 0x44, 0x10, 0x10, 0x10, 0x03,  // "R_SD", DLE doubled
        0x09, 0x04,                                                  // BCC, EOT
        0x10, 0x30, 0x10, 0x31,                                      // ready, S_SD received
        0x05,                                                        // T_OK; T_FD gets none
        0x10, 0x02, 0x54, 0x5F, 0x4F, 0x4B, 0x10, 0x03, 0x0C, 0x04,  //
        0x10, 0x30, 0x10, 0x31,                                      // T_FD received
    };
    EXPECT_EQ(device.sent, expected);
    EXPECT_EQ(control.log(), (std::vector<std::string>{"R_SD 10", "T_OK"}));
}

TEST_F(ScreenDump, WholePicturesArriveThroughTheSeries) {
    for (bool colour : {false, true}) {
        TestPicture picture = make_picture(colour, 640, 490, 7);
        control.series = screen_telegrams(encode_picture(picture, 7), colour, 7);
        // A status telegram of the control's own in the middle is taken on the way.
        control.extra_before = 3;
        control.extra = {{'M', '_', 'S', 'C', 0x01, 0x00, 0x00, 0x80}};
        link_status_changed = 0;
        for (bool pcx : {false, true}) {
            control.received.clear();
            ASSERT_EQ(dump(pcx), 0) << colour << pcx;
            Bytes pixels = pcx ? unpack_pcx(out->bytes()) : out->bytes();
            EXPECT_EQ(pixels, packed_pixels(picture)) << colour << pcx;
            // R_SD, then one T_OK per S_SD.
            EXPECT_EQ(control.received.size(), 1 + control.series.size());
        }
        EXPECT_EQ(link_status_changed, 1);
    }
}

TEST_F(ScreenDump, FailuresBreakTheSeriesOffWithTheirCode) {
    const Bytes good = screen_data_of(kImgKindColour, {0x21});
    struct Case {
        const char* what;
        std::vector<Bytes> first_answer;
        std::vector<Bytes> series;
        std::size_t limit;
        std::uint16_t result;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"refused", {{'T', '_', 'E', 'R', 1, 41}}, {}, 1 << 20, 41, {"R_SD 00"}},
        {"ended at once", {bytes_of("T_FD")}, {}, 1 << 20, 21, {"R_SD 00"}},
        {"unknown kind",
         {},
         {good, screen_data_of(7, {0x21})},
         1 << 20,
         104,
         {"R_SD 00", "T_OK", "T_BD 0168"}},
        {"no kind byte", {}, {bytes_of("S_SD")}, 1 << 20, 104, {"R_SD 00", "T_BD 0168"}},
        {"code cut off",
         {},
         {screen_data_of(kImgKindMono, {0x55, 0x1F})},
         1 << 20,
         104,
         {"R_SD 00", "T_BD 0168"}},
        {"write fails",
         {},
         {good, screen_data_of(kImgKindColour, {0x8C, 0x83})},
         3,
         101,
         {"R_SD 00", "T_OK", "T_BD 0165"}},
        {"control breaks off",
         {},
         {good, {'T', '_', 'B', 'D', 1, 43}},
         1 << 20,
         43,
         {"R_SD 00", "T_OK"}},
        {"other telegram", {}, {good, bytes_of("T_OK")}, 1 << 20, 21, {"R_SD 00", "T_OK"}},
    };
    for (const Case& c : cases) {
        control.received.clear();
        control.first_answer = c.first_answer;
        control.series = c.series;
        EXPECT_EQ(dump(true, c.limit), c.result) << c.what;
        EXPECT_EQ(control.log(), c.log) << c.what;
    }
}

TEST_F(ScreenDump, AFailedBreakSendGivesItsOwnResult) {
    control.series = {screen_data_of(9, {})};
    control.after_sent = [this](const Bytes&) { device.gone = true; };
    EXPECT_EQ(dump(false), kLinkNotReady);  // not 104: the T_BD did not go out, the device had gone
    EXPECT_EQ(control.log(), std::vector<std::string>{"R_SD 00"});
}

// ESC breaks a dump off after the telegram in hand; the next dump comes out exactly as one
// that nothing went before, although the first stopped with bits of an unfinished byte.
TEST_F(ScreenDump, EscapeBreaksOffAndTheNextDumpIsClean) {
    TestPicture picture = make_picture(false, 64, 20, 3);
    const Bytes code = encode_picture(picture, 3);
    control.series = screen_telegrams(code, false, 3, 40);
    control.series.insert(control.series.begin(), screen_data_of(kImgKindMono, {0xC4}));  // 5 px
    for (bool pcx : {false, true}) {
        control.received.clear();
        keys->press('x');  // other keys are read and passed over
        keys->press(kTestEscape);
        ASSERT_EQ(dump(pcx), 111);
        EXPECT_EQ(control.log(),
                  (std::vector<std::string>{"R_SD 00", "T_OK", "T_OK", "T_BD 016f"}));
        EXPECT_FALSE(keys->key_waiting());

        std::vector<Bytes> series = screen_telegrams(code, false, 3, 40);
        control.series = series;
        ASSERT_EQ(dump(pcx), 0);
        Bytes after_escape = out->bytes();
        EXPECT_EQ(pcx ? unpack_pcx(after_escape) : after_escape, packed_pixels(picture));
        control.series.insert(control.series.begin(), screen_data_of(kImgKindMono, {0xC4}));
    }
}

}  // namespace
