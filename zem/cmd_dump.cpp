// Screen dumps: a picture of the control's screen written as PNG, PCX or TIFF, chosen by the
// file's extension. The file appears only when complete (the library writes it under a
// temporary name); a dump that fails or is stopped leaves none.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "png/img_png.h"
#include "remote/screen_dump_file.h"
#include "zem/commands.h"
#include "zem/progress.h"
#include "zem/run.h"

namespace {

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
    std::string mono_;  // WIDTHxHEIGHT; "" for the colour screen
    int dpi_ = 100;
    // Set by prepare.
    Image image_ = Image::kPng;
    ScreenPicture picture_;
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
    ScreenPicture& picture = picture_;
    if (mono_.empty()) {
        picture.colour = true;
        picture.width = kImgColourWidth;
        picture.height = kImgColourHeight;
        picture.first = pc_colours();
        picture.second = grey_steps();
    } else {
        picture.colour = false;
        if (!read_size(mono_, picture.width, picture.height) || picture.width % 8 != 0) {
            run.report_text("--mono " + mono_ + ": give WIDTHxHEIGHT, the width a multiple of 8");
            return ZemPrepared::kUsage;
        }
        picture.x_numerator = picture.y_numerator = static_cast<std::uint16_t>(dpi_);
        picture.x_denominator = picture.y_denominator = 1;
    }
    if (!img_picture_ok(picture)) {
        run.report_text("--mono " + mono_ + ": no image file can hold such a picture");
        return ZemPrepared::kUsage;
    }
    std::error_code error;
    if (!force_ && std::filesystem::symlink_status(file_, error).type() !=
                       std::filesystem::file_type::not_found) {
        run.report_text(file_ + " exists; give --force to replace it");
        return ZemPrepared::kFailed;
    }
    return ZemPrepared::kGo;
}

std::uint16_t DumpCommand::run(ZemRun&) {
    auto selector = static_cast<std::uint8_t>(selector_);
    zem_progress_start("dump " + file_, "telegrams", 0);
    switch (image_) {
        case Image::kPng:
            return img_png_save_screen_dump(file_.c_str(), selector, picture_);
        case Image::kPcx:
            return cmd_save_screen_dump(file_.c_str(), ImgFileFormat::Pcx, selector, picture_);
        case Image::kTiff:
            return cmd_save_screen_dump(file_.c_str(), ImgFileFormat::Tiff, selector, picture_);
    }
    return kZemReported;
}

}  // namespace

std::unique_ptr<ZemCommand> zem_new_dump() {
    return std::make_unique<DumpCommand>();
}
