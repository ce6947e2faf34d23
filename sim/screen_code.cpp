// SPDX-License-Identifier: Apache-2.0
#include "sim/screen_code.h"

#include <algorithm>

namespace {

constexpr std::size_t kShortRunMax = 32;
constexpr std::size_t kLongRunMax = 8192;
constexpr std::size_t kLiteralPixels = 8;
constexpr std::size_t kColourShortMax = 4;
constexpr std::size_t kColourLongMax = 1023;
constexpr std::size_t kByteBits = 8;

struct Code {
    std::uint8_t bytes[2] = {};
    std::size_t size = 0;    // 1 or 2
    std::size_t pixels = 0;  // how many it stands for
};

std::size_t run_at(const std::vector<std::uint8_t>& p, std::size_t at, std::size_t most) {
    std::size_t length = 1;
    while (at + length < p.size() && length < most && p[at + length] == p[at]) ++length;
    return length;
}

Code mono_short_run(std::uint8_t value, std::size_t length) {
    Code c;
    c.bytes[0] = static_cast<std::uint8_t>(0xC0 | (value << 5) | (length - 1));
    c.size = 1;
    c.pixels = length;
    return c;
}

Code mono_long_run(std::uint8_t value, std::size_t length) {
    Code c;
    const std::size_t field = length - 1;
    c.bytes[0] = static_cast<std::uint8_t>((value << 5) | (field >> 8));
    c.bytes[1] = static_cast<std::uint8_t>(field & 0xFF);
    c.size = 2;
    c.pixels = length;
    return c;
}

// Eight pixels whose first two differ, so the byte's top bits are 01 or 10.
Code mono_literal(const std::vector<std::uint8_t>& p, std::size_t at) {
    Code c;
    for (std::size_t i = 0; i < kLiteralPixels; ++i) {
        c.bytes[0] = static_cast<std::uint8_t>(c.bytes[0] << 1 | p[at + i]);
    }
    c.size = 1;
    c.pixels = kLiteralPixels;
    return c;
}

Code colour_short(std::uint8_t colour, std::size_t count) {
    Code c;
    c.bytes[0] = static_cast<std::uint8_t>(((count & 3) << 5) | colour);
    c.size = 1;
    c.pixels = count;
    return c;
}

Code colour_long(std::uint8_t colour, std::size_t count) {
    Code c;
    const std::size_t word = 0x8000 | (count << 5) | colour;
    c.bytes[0] = static_cast<std::uint8_t>(word >> 8);
    c.bytes[1] = static_cast<std::uint8_t>(word & 0xFF);
    c.size = 2;
    c.pixels = count;
    return c;
}

// True when ending a piece after `end` pixels leaves the PC an unfinished byte (or the screen
// is done).
bool good_end(std::size_t end, std::size_t total) {
    return end == total || end % kByteBits != 0;
}

// The one-byte codes that may end a piece at `at`, best first; the first whose end is good is
// taken, else the longest.
Code last_mono_code(const std::vector<std::uint8_t>& p, std::size_t at) {
    const std::size_t run = run_at(p, at, kShortRunMax);
    const bool literal = at + kLiteralPixels <= p.size() && p[at] != p[at + 1];
    if (literal && good_end(at + kLiteralPixels, p.size())) return mono_literal(p, at);
    for (std::size_t length = run; length >= 1; --length) {
        if (good_end(at + length, p.size())) return mono_short_run(p[at], length);
    }
    return literal ? mono_literal(p, at) : mono_short_run(p[at], run);
}

Code last_colour_code(const std::vector<std::uint8_t>& p, std::size_t at) {
    const std::size_t run = run_at(p, at, kColourShortMax);
    for (std::size_t count = run; count >= 1; --count) {
        if (good_end(at + count, p.size())) return colour_short(p[at], count);
    }
    return colour_short(p[at], run);
}

// The longest code at `at` that fits `space` bytes (at least 2). A two-byte code that fills
// the piece is a run, shortened by a pixel where its end would not be good.
Code next_code(const SimScreen& screen, std::size_t at, std::size_t space) {
    const std::vector<std::uint8_t>& p = screen.pixels;
    auto fitted = [&](std::size_t run) {
        return space == 2 && !good_end(at + run, p.size()) ? run - 1 : run;
    };
    if (screen.colour) {
        const std::size_t run = run_at(p, at, kColourLongMax);
        if (run <= kColourShortMax) return colour_short(p[at], run);
        return colour_long(p[at], fitted(run));
    }
    if (at + kLiteralPixels <= p.size() && p[at] != p[at + 1]) return mono_literal(p, at);
    const std::size_t run = run_at(p, at, kLongRunMax);
    if (run <= kShortRunMax) return mono_short_run(p[at], run);
    return mono_long_run(p[at], fitted(run));
}

}  // namespace

std::vector<std::vector<std::uint8_t>> sim_screen_pieces(const SimScreen& screen,
                                                         std::size_t piece) {
    piece = std::clamp<std::size_t>(piece, 1, kSimScreenPieceMax);
    const std::uint8_t kind = screen.colour ? kSimKindColour : kSimKindMono;
    std::vector<std::vector<std::uint8_t>> pieces;
    std::size_t at = 0;
    while (at < screen.pixels.size()) {
        std::vector<std::uint8_t> data{kind};
        while (at < screen.pixels.size() && data.size() - 1 < piece) {
            const std::size_t space = piece - (data.size() - 1);
            Code code;
            if (space == 1) {
                code = screen.colour ? last_colour_code(screen.pixels, at)
                                     : last_mono_code(screen.pixels, at);
            } else {
                code = next_code(screen, at, space);
            }
            data.insert(data.end(), code.bytes, code.bytes + code.size);
            at += code.pixels;
        }
        pieces.push_back(std::move(data));
    }
    return pieces;
}
