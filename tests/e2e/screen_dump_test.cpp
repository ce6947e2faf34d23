// SPDX-License-Identifier: Apache-2.0
// Screen dumps against the simulated control over a pseudo-terminal: the screen zemsim serves
// from its image file comes back from the PCX, TIFF and PNG files, as real decoders read them,
// pixel for pixel; a dump broken off with ESC or by a faulty series leaves no file, and the
// dumps after it are as the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/keyboard.h"
#include "png/img_png.h"
#include "remote/access.h"
#include "remote/screen_dump_file.h"
#include "testkit/screen_dump_code.h"
#include "tests/remote/img_decoded.h"
#include "tests/remote/screen_dump_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sim_fixture.h"

namespace {

enum class Format { Pcx, Tiff, Png };

struct FormatInfo {
    Format format;
    const char* decoder;
    const char* name;
};
const FormatInfo kFormats[] = {
    {Format::Pcx, "pcxtoppm", "PCX"},
    {Format::Tiff, "tifftopnm", "TIFF"},
    {Format::Png, "pngtopnm", "PNG"},
};

std::uint16_t save(const std::string& path, Format format, const ScreenPicture& picture) {
    switch (format) {
        case Format::Pcx:
            return cmd_save_screen_dump(path.c_str(), ImgFileFormat::Pcx, 0, picture);
        case Format::Tiff:
            return cmd_save_screen_dump(path.c_str(), ImgFileFormat::Tiff, 0, picture);
        case Format::Png:
            return img_png_save_screen_dump(path.c_str(), 0, picture);
    }
    return 0xFFFF;
}

// A keyboard on which ESC is waiting from the `escape_at`-th look on. The dump looks once after
// each telegram; the reply waits look only once a reply is late, which a control on a
// pseudo-terminal never is.
class EscapeKeyboard final : public PlatKeyboard {
   public:
    explicit EscapeKeyboard(int escape_at) : escape_at_(escape_at) {}
    ~EscapeKeyboard() override { plat_set_keyboard(before_); }
    void install() {
        before_ = &plat_keyboard();
        plat_set_keyboard(this);
    }

    bool key_waiting() override { return !read_ && ++looks_ >= escape_at_; }
    int read_key() override {
        if (!key_waiting()) return 0;
        read_ = true;
        return kTestEscape;
    }
    bool at_end() override { return false; }
    int wait_fd() override { return -1; }

   private:
    PlatKeyboard* before_ = nullptr;
    int escape_at_;
    int looks_ = 0;
    bool read_ = false;
};

class ScreenDumpE2e : public scratch::ScratchDir {
   protected:
    void TearDown() override {
        if (opened_) link_close();
        ::unsetenv("ZEM_COM1");
        scratch::ScratchDir::TearDown();
    }

    // Starts zemsim with `args` and logs in for screen dumps.
    void start(const std::vector<std::string>& args = {}) {
        sim_ = std::make_unique<SimControl>(args, root_.path());
        ::setenv("ZEM_COM1", sim_->device().c_str(), 1);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        opened_ = true;
        ASSERT_EQ(cmd_login("SCREEN"), 0);
    }

    // Makes `test` the control's screen: a raw PBM (black the pixel 0) or a raw PGM whose grey
    // values are the colour numbers.
    void show(const TestPicture& test) {
        std::string file = (test.colour ? "P5\n" : "P4\n") + std::to_string(test.width) + " " +
                           std::to_string(test.height) + (test.colour ? "\n255\n" : "\n");
        if (test.colour) {
            file.append(test.pixels.begin(), test.pixels.end());
        } else {
            Bytes packed = packed_pixels(test);  // 1 the control's lit pixel, white in a PBM
            for (std::uint8_t& b : packed) b = static_cast<std::uint8_t>(~b);
            file.append(packed.begin(), packed.end());
        }
        std::ofstream(served_path(), std::ios::binary) << file;
    }
    std::string served_path() const { return root_.path() + "/screen.pnm"; }

    // The RGB pixels that the served screen file stands for, read back from the file: a PBM's
    // black and white as they are, a PGM's colour numbers through the picture's colours.
    std::vector<std::uint8_t> served_rgb() const {
        DecodedImage served = read_pnm(read_whole(served_path()));
        EXPECT_TRUE(served.ok) << served.error;
        if (read_whole(served_path()).rfind("P5", 0) != 0) return served.rgb;
        std::vector<std::uint8_t> numbers;
        for (std::size_t i = 0; i < served.rgb.size(); i += 3) numbers.push_back(served.rgb[i]);
        return expected_rgb(true, numbers);
    }

    // The simulator's log lines that begin with `prefix`.
    std::size_t count_lines(const std::string& prefix) const {
        std::vector<std::string> log = sim_->log_lines();
        return static_cast<std::size_t>(std::count_if(
            log.begin(), log.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
    }

    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& e : scratch::fs::directory_iterator(base_)) {
            all.push_back(e.path().filename().string());
        }
        std::sort(all.begin(), all.end());
        return all;
    }

    ScopedFakeKeyboard keyboard_;  // no key ends a wait for a reply
    SimRoot root_;
    std::unique_ptr<SimControl> sim_;
    bool opened_ = false;
};

TEST_F(ScreenDumpE2e, DecodersReadBackTheServedScreen) {
    start();
    std::uint32_t seed = 40;
    for (bool colour : {false, true}) {
        const TestPicture test = make_picture(colour, 640, 490, ++seed);
        show(test);
        for (const FormatInfo& f : kFormats) {
            const std::string what = std::string(f.name) + (colour ? " colour" : " mono");
            const std::string file = path("SCREEN").string();
            ASSERT_EQ(save(file, f.format, picture_of(test)), 0) << what;

            DecodedImage image = decode_image(f.decoder, file);
            ASSERT_TRUE(image.ok) << what << ": " << image.error;
            EXPECT_EQ(image.error, "") << what;
            EXPECT_EQ(image.width, 640u) << what;
            EXPECT_EQ(image.height, 490u) << what;
            EXPECT_EQ(first_difference(image.rgb, served_rgb(), 640), "") << what;
            if (f.format == Format::Tiff) {
                ProgramRun info = run_program({"tiffinfo", file}, file);
                EXPECT_EQ(info.status, 0) << what;
                EXPECT_EQ(info.err, "") << what;
                EXPECT_EQ(info.out.find("arning"), std::string::npos) << what << info.out;
            }
            EXPECT_EQ(names(), std::vector<std::string>{"SCREEN"}) << what;
            scratch::fs::remove(file);
        }
    }
    EXPECT_EQ(cmd_logout(""), 0);
}

// ESC in the middle of a dump: T_BD 111, no file, and the old file of the name kept; the dump
// after it gives the file a first one gave, byte for byte.
TEST_F(ScreenDumpE2e, EscapeLeavesNoFileAndTheNextDumpIsAsTheFirst) {
    start();
    const TestPicture test = make_picture(false, 640, 490, 7);
    show(test);
    for (const FormatInfo& f : kFormats) {
        const std::string first = path("FIRST").string();
        const std::string again = path("AGAIN").string();
        ASSERT_EQ(save(first, f.format, picture_of(test)), 0) << f.name;

        std::ofstream(again) << "the picture before";
        const std::string broken = "SERIES S_SD broken off with T_BD 111 after ";
        const std::size_t broken_before = count_lines(broken);
        {
            EscapeKeyboard keyboard(20);
            keyboard.install();
            EXPECT_EQ(save(again, f.format, picture_of(test)), 111) << f.name;
        }
        EXPECT_EQ(read_whole(again), "the picture before") << f.name;
        EXPECT_EQ(names(), (std::vector<std::string>{"AGAIN", "FIRST"})) << f.name;

        scratch::fs::remove(again);
        ASSERT_EQ(save(again, f.format, picture_of(test)), 0) << f.name;
        EXPECT_EQ(count_lines(broken), broken_before + 1) << f.name;
        EXPECT_EQ(read_whole(again), read_whole(first)) << f.name;
        scratch::fs::remove(first);
        scratch::fs::remove(again);
    }
    EXPECT_EQ(cmd_logout(""), 0);
}

// The faults zemsim injects into a series: the PC breaks the dump off (T_BD 104) or refuses
// its result (106), leaves no file, and the link goes on working.
TEST_F(ScreenDumpE2e, FaultySeriesLeaveNoFile) {
    struct Case {
        const char* fault;
        std::uint16_t result;
        const char* series_end;  // the simulator's SERIES line
    };
    const Case cases[] = {
        {"short@2", 104, "SERIES S_SD broken off with T_BD 104 after 2 telegrams"},
        {"cut@3", 104, "SERIES S_SD broken off with T_BD 104 after 3 telegrams"},
        {"kind@1", 104, "SERIES S_SD broken off with T_BD 104 after 1 telegram"},
        {"early@4", 106, "SERIES S_SD sent 4 telegrams"},
        {"extra", 106, "SERIES S_SD sent "},
    };
    for (const Case& c : cases) {
        start({"--screen-fault", c.fault});
        std::size_t dumps = 0;
        for (bool colour : {false, true}) {
            const TestPicture test = make_picture(colour, 640, 490, 3);
            show(test);
            for (const FormatInfo& f : kFormats) {
                const std::string what =
                    std::string(c.fault) + " " + f.name + (colour ? " colour" : " mono");
                EXPECT_EQ(save(path("SCREEN").string(), f.format, picture_of(test)), c.result)
                    << what;
                EXPECT_TRUE(names().empty()) << what;
                // The next request is served after the series' end is logged.
                ASSERT_EQ(cmd_login("SCREEN"), 0) << what;
                EXPECT_EQ(count_lines(c.series_end), ++dumps) << what;
            }
        }
        EXPECT_EQ(cmd_logout(""), 0) << c.fault;
        link_close();
        opened_ = false;
        EXPECT_EQ(sim_->stop(), 0) << c.fault;
    }
}

}  // namespace
