// The setting of the screen dump tests: a link on the in-memory line under the virtual clock
// and a fake keyboard, a control at the far end that serves screen dumps, and a scratch
// directory for the image files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_device.h"
#include "platform/virtual_clock.h"
#include "remote/screen_dump_file.h"
#include "tests/remote/img_decoded.h"
#include "tests/remote/screen_dump_code.h"
#include "tests/remote/answering_control.h"

constexpr int kTestEscape = 27;

// The description of a test picture, with the test colours and a resolution.
inline ScreenPicture picture_of(const TestPicture& test, std::uint16_t x_numerator = 300,
                                std::uint16_t x_denominator = 3, std::uint16_t y_numerator = 200,
                                std::uint16_t y_denominator = 2) {
    ScreenPicture picture;
    picture.colour = test.colour;
    picture.width = test.width;
    picture.height = test.height;
    picture.x_numerator = x_numerator;
    picture.x_denominator = x_denominator;
    picture.y_numerator = y_numerator;
    picture.y_denominator = y_denominator;
    TestScreenColours colours;
    picture.first = colours.first;
    picture.second = colours.second;
    return picture;
}

class ScreenLineTest : public ::testing::Test {
   protected:
    void SetUp() override {
        char pattern[] = "/tmp/screen-dump-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        plat_serial_install(0, &device);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        device.sent.clear();
    }
    void TearDown() override {
        link_close();
        plat_serial_install(0, nullptr);
        std::filesystem::remove_all(scratch);
    }

    std::string path(const std::string& name) const { return (scratch / name).string(); }

    // The names in the scratch directory, sorted.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Serves `test` in telegrams cut at random places.
    void serve(const TestPicture& test, std::uint32_t seed) {
        control.series = screen_telegrams(encode_picture(test, seed), test.colour, seed);
    }

    std::filesystem::path scratch;
    ScopedVirtualClock clock;
    ScopedFakeKeyboard keys;
    MemorySerialDevice device;
    ScreenControl control{device};
};
