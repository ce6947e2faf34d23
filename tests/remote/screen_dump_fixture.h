// SPDX-License-Identifier: Apache-2.0
// The setting of the screen dump tests: a link on the in-memory line under the virtual clock
// and a fake keyboard, a control at the far end that serves screen dumps, and a scratch
// directory for the image files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "remote/screen_dump_file.h"
#include "testkit/scratch_directory.h"
#include "testkit/screen_dump_code.h"
#include "tests/remote/img_decoded.h"
#include "tests/remote/line_fixture.h"
#include "tests/remote/test_control.h"

constexpr int kTestEscape = 27;

// An S_SD telegram: the mnemonic, the kind byte and the pixel code.
inline Bytes screen_data_of(std::uint8_t kind, const Bytes& code) {
    return telegram("S_SD", concat({{kind}, code}));
}

// Serves screen dumps: R_SD starts the series anew, each T_OK takes the next telegram, T_FD
// follows the last; a T_BD ends the series without an answer. `first_answer`, when not empty,
// replaces the answer to R_SD (a refusal, an early T_FD).
class ScreenControl : public TestControl {
   public:
    explicit ScreenControl(MemorySerialDevice& device) : TestControl(device) {
        answer = [this](const Bytes& t) { return answer_to(t); };
    }

    std::vector<Bytes> series;
    Answer first_answer;
    // Telegrams to send before the series' telegram number `extra_before` (0 is the first).
    std::size_t extra_before = SIZE_MAX;
    Answer extra;

   private:
    Answer answer_to(const Bytes& t) {
        std::string mnemonic(t.begin(), t.begin() + std::min<std::size_t>(4, t.size()));
        if (mnemonic == "R_SD") {
            next_ = 0;
            if (!first_answer.empty()) return first_answer;
            return piece();
        }
        if (mnemonic == "T_OK" && next_ <= series.size()) return piece();
        return {};  // T_BD, or a T_OK after the series
    }

    Answer piece() {
        Answer out;
        if (next_ == extra_before) out = extra;
        out.push_back(next_ < series.size() ? series[next_] : kTfd);
        ++next_;
        return out;
    }

    std::size_t next_ = 0;
};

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

class ScreenLineTest : public OnTheLine<ScreenControl> {
   protected:
    void SetUp() override {
        scratch_directory_ = std::make_unique<ScratchDirectory>("screen-dump");
        scratch = scratch_directory_->path();
        OnTheLine::SetUp();
        device.sent.clear();
    }
    void TearDown() override {
        OnTheLine::TearDown();
        scratch_directory_.reset();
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

    std::unique_ptr<ScratchDirectory> scratch_directory_;
    std::filesystem::path scratch;
};
