// SPDX-License-Identifier: Apache-2.0
#include "sim/screen_image.h"

#include <cctype>

namespace {

// Decodes a PBM or PGM image held in memory into one byte per pixel. sim_read_screen checks the
// magic number and size, allocates the pixels and passes them to read_pbm or read_pgm to fill row
// by row. Both take their position from one PnmReader, which moves forward through header fields
// and plain samples; raw samples are indexed from where it stands after the header. A failed read
// can leave the screen partly filled.
constexpr unsigned kMaxColour = 31;
constexpr unsigned kMaxGrey = 255;

// Reads the header fields and plain-text samples of a netpbm file: numbers between white space
// and comments that run from '#' to the end of their line.
class PnmReader {
   public:
    PnmReader(const std::vector<std::uint8_t>& file, std::size_t start) : file_(file), at_(start) {}

    bool number(std::size_t& value, std::size_t most) {
        skip_space();
        if (at_ == file_.size() || !std::isdigit(file_[at_])) return false;
        value = 0;
        while (at_ < file_.size() && std::isdigit(file_[at_])) {
            value = value * 10 + (file_[at_++] - '0');
            // Checked after every digit, so a long digit string cannot overflow: with most = 255,
            // "2560" already fails at 256.
            if (value > most) return false;
        }
        return true;
    }
    // One sample of a plain PBM: a '0' or '1', white space between them optional.
    bool bit(std::uint8_t& value) {
        skip_space();
        if (at_ == file_.size() || (file_[at_] != '0' && file_[at_] != '1')) return false;
        value = static_cast<std::uint8_t>(file_[at_++] - '0');
        return true;
    }
    // The single white-space byte that ends the header of a raw image.
    bool end_of_header() {
        // Takes one byte and no more, since the raster's first byte may itself have the value of a
        // space or '#'.
        if (at_ == file_.size() || !std::isspace(file_[at_])) return false;
        ++at_;
        return true;
    }
    std::size_t at() const { return at_; }

   private:
    void skip_space() {
        while (at_ < file_.size()) {
            if (file_[at_] == '#') {
                while (at_ < file_.size() && file_[at_] != '\n') ++at_;
            } else if (std::isspace(file_[at_])) {
                ++at_;
            } else {
                break;
            }
        }
    }

    // A reference, so the file's bytes must outlive the reader.
    const std::vector<std::uint8_t>& file_;
    std::size_t at_;
};

bool read_pbm(PnmReader& in, const std::vector<std::uint8_t>& file, bool raw, SimScreen& screen) {
    if (!raw) {
        for (std::uint8_t& pixel : screen.pixels) {
            std::uint8_t black = 0;
            if (!in.bit(black)) return false;
            // PBM writes black as 1, while the screen holds black as 0.
            pixel = black ? 0 : 1;
        }
        return true;
    }
    if (!in.end_of_header()) return false;
    // Raw rows start on a byte boundary: a width of 10 takes 2 bytes, and the last 6 bits of the
    // second are padding.
    const std::size_t row_bytes = (screen.width + 7) / 8;
    if (file.size() - in.at() < row_bytes * screen.height) return false;
    const std::uint8_t* raster = file.data() + in.at();
    for (std::size_t y = 0; y < screen.height; ++y) {
        for (std::size_t x = 0; x < screen.width; ++x) {
            // The leftmost pixel is the top bit: x = 10 tests byte 1 of the row with mask 0x20.
            bool black = raster[y * row_bytes + x / 8] & (0x80 >> (x % 8));
            screen.pixels[y * screen.width + x] = black ? 0 : 1;
        }
    }
    return true;
}

bool read_pgm(PnmReader& in, const std::vector<std::uint8_t>& file, bool raw, SimScreen& screen,
              std::string& error) {
    std::size_t maxval = 0;
    if (!in.number(maxval, kMaxGrey) || maxval == 0) {
        error = "a PGM image with at most 255 grey levels is wanted";
        return false;
    }
    // end_of_header() must run first, as it moves in.at() to the raster from which the remaining
    // bytes are counted.
    if (raw && (!in.end_of_header() || file.size() - in.at() < screen.pixels.size())) {
        error = "the image ends early";
        return false;
    }
    for (std::size_t i = 0; i < screen.pixels.size(); ++i) {
        std::size_t value = 0;
        if (raw) {
            value = file[in.at() + i];
        } else if (!in.number(value, kMaxGrey)) {
            error = "the image ends early";
            return false;
        }
        // Samples are colour numbers and are not scaled by maxval: with maxval 255, 31 stays 31
        // and 32 is refused.
        if (value > kMaxColour || value > maxval) {
            error = "grey value " + std::to_string(value) + " is no colour number (0 to 31)";
            return false;
        }
        screen.pixels[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

}  // namespace

bool sim_read_screen(const std::vector<std::uint8_t>& file, SimScreen& screen, std::string& error) {
    screen = SimScreen{};
    // A file of fewer than two bytes gets '\0', which matches no kind and is refused below.
    const char kind = file.size() >= 2 && file[0] == 'P' ? static_cast<char>(file[1]) : '\0';
    const bool bitmap = kind == '1' || kind == '4';
    if (!bitmap && kind != '2' && kind != '5') {
        error = "not a PBM or PGM image";
        return false;
    }
    // The magic number must be followed by white space (or a comment).
    PnmReader in(file, 2);
    // The size test guards file[2]; shorter files have already been turned away.
    if (file.size() == 2 || !(std::isspace(file[2]) || file[2] == '#')) {
        error = "not a PBM or PGM image";
        return false;
    }
    std::size_t width = 0;
    std::size_t height = 0;
    // number() bounds each side before the product is formed, and the pixel limit is applied
    // before any memory is taken for the pixels.
    if (!in.number(width, kSimScreenMaxSide) || !in.number(height, kSimScreenMaxSide) ||
        width == 0 || height == 0 || width * height > kSimScreenMaxPixels) {
        error = "the image size is missing or beyond 65535 x 65535 and 16777216 pixels";
        return false;
    }
    screen.colour = !bitmap;
    screen.width = width;
    screen.height = height;
    // Sized here because both readers fill existing elements and never grow the vector.
    screen.pixels.assign(width * height, 0);
    const bool raw = kind == '4' || kind == '5';
    if (bitmap && !read_pbm(in, file, raw, screen)) {
        error = "the image ends early";
        return false;
    }
    if (!bitmap && !read_pgm(in, file, raw, screen, error)) return false;
    return true;
}
