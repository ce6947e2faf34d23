// SPDX-License-Identifier: Apache-2.0
// Screen dumps: a picture of the control's screen written as PNG, PCX or TIFF, chosen by the
// file's extension. The pixels are taken into memory first: the kind byte of the control's
// telegrams says whether the screen is monochrome or colour, so the picture is known before
// its header is written (--mono only gives a monochrome screen's size and resolution). The
// file appears only when complete (written under a temporary name); a dump that fails or is
// stopped leaves none. A dump that fails on the line is tried again (--retries).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "link/errors.h"
#include "png/img_png.h"
#include "remote/img_file.h"
#include "remote/img_headers.h"
#include "remote/img_screen_data.h"
#include "remote/screen_dump.h"
#include "remote/screen_dump_file.h"
#include "zem/commands.h"
#include "zem/progress.h"
#include "zem/retry.h"
#include "zem/run.h"

namespace {

// A monochrome screen whose size --mono does not give is taken to be as wide as the colour
// screen; its height follows from the pixels that came.
constexpr std::uint16_t kMonoDefaultWidth = kImgColourWidth;
// The most pixel data a dump may bring into memory: far more than any control's screen (a
// colour screen is 313,600 bytes, PCX coding at most doubles it), and a bound on what a
// control that never ends its series can make the PC hold.
constexpr std::size_t kMostDumpBytes = std::size_t{32} * 1024 * 1024;
constexpr std::uint16_t kPixelsPerByte = 8;

// The colours of a colour picture. The control sends colour numbers only; these are the PC's
// sixteen text colours for 0 to 15 and sixteen steps of grey for 16 to 31.
constexpr std::uint16_t kFull = 0xFFFF;
constexpr std::uint16_t kHigh = 0xAAAA;
constexpr std::uint16_t kLow = 0x5555;

ScreenColours pc_colours() {
    const ScreenColour table[kImgColoursPerTable] = {
        {0, 0, 0},           {0, 0, kHigh},        {0, kHigh, 0},        {0, kHigh, kHigh},
        {kHigh, 0, 0},       {kHigh, 0, kHigh},    {kHigh, kLow, 0},     {kHigh, kHigh, kHigh},
        {kLow, kLow, kLow},  {kLow, kLow, kFull},  {kLow, kFull, kLow},  {kLow, kFull, kFull},
        {kFull, kLow, kLow}, {kFull, kLow, kFull}, {kFull, kFull, kLow}, {kFull, kFull, kFull},
    };
    ScreenColours colours;
    std::copy(std::begin(table), std::end(table), colours.entry);
    return colours;
}

ScreenColours grey_steps() {
    ScreenColours colours;
    for (std::size_t i = 0; i < kImgColoursPerTable; ++i) {
        auto level = static_cast<std::uint16_t>(i * 0x1111);
        colours.entry[i] = {level, level, level};
    }
    return colours;
}

bool ends_with(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    std::string tail = text.substr(text.size() - end.size());
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == end;
}

// WIDTHxHEIGHT, each a number from 1 to 65535.
bool read_size(const std::string& text, std::uint16_t& width, std::uint16_t& height) {
    std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
    auto number = [](const std::string& digits, std::uint16_t& out) {
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
        if (value == 0 || value > 0xFFFF) return false;
        out = static_cast<std::uint16_t>(value);
        return true;
    };
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

class DumpCommand final : public ZemCommand {
   public:
    void add_options(CLI::App& app) override {
        app.add_option("FILE", file_, "the image file: .png, .pcx, .tif or .tiff")->required();
        app.add_flag("-f,--force", force_, "replace a file of that name");
        app.add_option("--selector", selector_, "the screen selector sent to the control")
            ->check(CLI::Range(0, 255))
            ->capture_default_str();
        app.add_option("--mono", mono_,
                       "a monochrome picture of WIDTHxHEIGHT pixels (the width a multiple of 8) "
                       "instead of the colour screen");
        app.add_option("--dpi", dpi_, "the resolution of a monochrome picture")
            ->check(CLI::Range(1, 65535))
            ->capture_default_str();
    }
    ZemPrepared prepare(ZemRun& run) override;
    std::uint16_t run(ZemRun& run) override;

   private:
    enum class Image { kPcx, kTiff, kPng };

    std::string file_;
    bool force_ = false;
    int selector_ = 0;
    std::string mono_;  // WIDTHxHEIGHT of a monochrome screen; "" to take it from the pixels
    int dpi_ = 100;
    // Set by prepare.
    Image image_ = Image::kPng;
    std::uint16_t mono_width_ = 0;  // 0: not given
    std::uint16_t mono_height_ = 0;

    // Takes the dump into `data` and finds the picture it fills. Returns 0, or the reason.
    std::uint16_t take(ZemRun& run, ImgMemoryStream& data, ScreenPicture& picture);
    // Writes the image file from the data. Returns 0 or kZemLocalFailed (said).
    std::uint16_t write(ZemRun& run, const ScreenPicture& picture, const ImgMemoryStream& data);
};

ZemPrepared DumpCommand::prepare(ZemRun& run) {
    if (ends_with(file_, ".png")) {
        image_ = Image::kPng;
    } else if (ends_with(file_, ".pcx")) {
        image_ = Image::kPcx;
    } else if (ends_with(file_, ".tif") || ends_with(file_, ".tiff")) {
        image_ = Image::kTiff;
    } else {
        run.report_text(file_ + ": the file name must end in .png, .pcx, .tif or .tiff");
        return ZemPrepared::kUsage;
    }
    if (!mono_.empty()) {
        if (!read_size(mono_, mono_width_, mono_height_) || mono_width_ % kPixelsPerByte != 0) {
            run.report_text("--mono " + mono_ + ": give WIDTHxHEIGHT, the width a multiple of 8");
            return ZemPrepared::kUsage;
        }
    }
    std::error_code error;
    if (!force_ && std::filesystem::symlink_status(file_, error).type() !=
                       std::filesystem::file_type::not_found) {
        run.report_text(file_ + " exists; give --force to replace it");
        return ZemPrepared::kFailed;
    }
    return ZemPrepared::kGo;
}

std::uint16_t DumpCommand::take(ZemRun& run, ImgMemoryStream& data, ScreenPicture& picture) {
    zem_progress_start("dump " + file_, "telegrams", 0);
    std::uint16_t result = cmd_read_screen_dump(data, image_ == Image::kPcx ? 1 : 0,
                                                static_cast<std::uint8_t>(selector_));
    zem_progress_finish();
    if (result == kPcBadProgramLine) {
        run.report_text(
            "the control's screen data cannot be converted (a kind or a code this "
            "PC does not know)");
        return kZemReported;
    }
    if (result != kLinkOk) return result;

    ImgScreenTally tally = img_screen_tally();
    if (tally.mono_pixels != 0 && tally.colour_pixels != 0) {
        run.report_text("the dump cannot be converted: it holds monochrome and colour pixels");
        return kZemReported;
    }
    picture.colour = tally.colour_pixels != 0;
    if (picture.colour) {
        picture.width = kImgColourWidth;
        picture.height = kImgColourHeight;
        picture.first = pc_colours();
        picture.second = grey_steps();
    } else {
        picture.width = mono_width_ != 0 ? mono_width_ : kMonoDefaultWidth;
        picture.height = mono_height_ != 0 ? mono_height_
                                           : static_cast<std::uint16_t>(std::min<std::uint64_t>(
                                                 tally.mono_pixels / picture.width, 0xFFFF));
        picture.x_numerator = picture.y_numerator = static_cast<std::uint16_t>(dpi_);
        picture.x_denominator = picture.y_denominator = 1;
    }
    if (!img_picture_ok(picture) || !img_dump_fills(picture)) {
        std::uint64_t pixels = picture.colour ? tally.colour_pixels : tally.mono_pixels;
        run.report_text("the dump cannot be converted: " + std::to_string(pixels) + " " +
                        (picture.colour ? "colour" : "monochrome") + " pixels do not fill a " +
                        std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                        " picture" + (picture.colour ? "" : "; give its size with --mono"));
        return kZemReported;
    }
    return kLinkOk;
}

std::uint16_t DumpCommand::write(ZemRun& run, const ScreenPicture& picture,
                                 const ImgMemoryStream& data) {
    ImgFileStream file(std::numeric_limits<std::size_t>::max());
    if (!file.create(file_.c_str())) {
        return run.report_local("cannot create", file_,
                                file.os_error() != 0 ? file.os_error() : EIO);
    }
    const std::vector<std::uint8_t>& bytes = data.bytes();
    bool written = false;
    if (image_ == Image::kPng) {
        written = img_png_put_image(picture, bytes.data(), bytes.size(), file) == kImgWritten;
    } else {
        const bool pcx = image_ == Image::kPcx;
        written = img_write_header(pcx ? ImgFileFormat::Pcx : ImgFileFormat::Tiff, picture, file) ==
                      kImgWritten &&
                  file.put(bytes.data(), bytes.size()) &&
                  (!pcx || !picture.colour ||
                   img_pcx_palette(picture.first, picture.second, file) == kImgWritten);
    }
    if (!written) {
        int error = file.os_error();
        file.discard();
        return run.report_local("cannot write", file_, error != 0 ? error : EIO);
    }
    if (!file.finish()) {
        return run.report_local("cannot write", file_,
                                file.os_error() != 0 ? file.os_error() : EIO);
    }
    return kLinkOk;
}

std::uint16_t DumpCommand::run(ZemRun& run) {
    ScreenPicture picture;
    std::unique_ptr<ImgMemoryStream> data;
    // Each attempt starts with empty memory.
    std::uint16_t result = zem_retry(run, file_, [&]() -> std::uint16_t {
        data = std::make_unique<ImgMemoryStream>(kMostDumpBytes);
        return take(run, *data, picture);
    });
    if (result != kLinkOk) return result;
    return write(run, picture, *data);
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_dump() {
    return std::make_unique<DumpCommand>();
}
