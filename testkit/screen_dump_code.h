// SPDX-License-Identifier: Apache-2.0
// Test pictures in the control's screen pixel code: an encoder that picks its codes at random
// (short and long runs, literal bytes, colour codes of one and two bytes), S_SD telegrams cut
// from the code at random places, and a reader of PCX run-length data to check what the
// converters wrote. The encoder only uses codes the control may send, so every picture it
// makes is one that a real control could send, cut anywhere between two codes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "testkit/bytes.h"

struct TestPicture {
    bool colour = false;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    Bytes pixels;  // one byte per pixel: 0 or 1, or a colour number 0 to 31
};

// A picture of `width` x `height` with blocks and noise, so that it has long runs, short runs
// and pixel-by-pixel changes.
inline TestPicture make_picture(bool colour, std::uint16_t width, std::uint16_t height,
                                std::uint32_t seed) {
    std::mt19937 random(seed);
    TestPicture picture{colour, width, height, Bytes(std::size_t{width} * height)};
    const unsigned values = colour ? 32 : 2;
    for (std::uint16_t y = 0; y < height; ++y) {
        for (std::uint16_t x = 0; x < width; ++x) {
            std::uint8_t value;
            if (y < height / 3) {
                value = static_cast<std::uint8_t>((x / 97 + y / 13) % values);  // wide blocks
            } else if (y < 2 * height / 3) {
                value = static_cast<std::uint8_t>(random() % values);  // noise
            } else {
                value = static_cast<std::uint8_t>((x / 5) % values);  // short stripes
            }
            picture.pixels[std::size_t{y} * width + x] = value;
        }
    }
    // A few rows of one value: runs longer than a row.
    const std::size_t end = picture.pixels.size() / 3;
    for (std::size_t i = 0; i < std::size_t{width} * 3 && i < end; ++i) {
        picture.pixels[end - i - 1] = 1;
    }
    return picture;
}

// The pixels packed as the uncompressed converter writes them: eight to a byte, the first in
// bit 7, for a monochrome picture; one byte each for a colour one.
inline Bytes packed_pixels(const TestPicture& picture) {
    if (picture.colour) return picture.pixels;
    Bytes packed((picture.pixels.size() + 7) / 8);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        if (picture.pixels[i]) packed[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return packed;
}

// The length of the run of equal pixels at `at`, at most `limit`.
inline std::size_t run_at(const Bytes& pixels, std::size_t at, std::size_t limit) {
    std::size_t length = 1;
    while (at + length < pixels.size() && length < limit && pixels[at + length] == pixels[at]) {
        ++length;
    }
    return length;
}

// The picture in pixel code, each code chosen at random among those that fit.
inline Bytes encode_picture(const TestPicture& picture, std::uint32_t seed) {
    std::mt19937 random(seed);
    const Bytes& p = picture.pixels;
    Bytes code;
    std::size_t at = 0;
    while (at < p.size()) {
        if (picture.colour) {
            std::size_t run = run_at(p, at, 1023);
            std::uint8_t colour = p[at];
            if (random() % 7 == 0) {  // a two-byte code of count 0 stands for no pixel
                code.push_back(0x80);
                code.push_back(colour);
            }
            if (random() % 2 == 0) {
                std::size_t count = 1 + random() % std::min<std::size_t>(run, 4);
                code.push_back(static_cast<std::uint8_t>(((count & 3) << 5) | colour));
                at += count;
            } else {
                std::size_t count = 1 + random() % run;
                std::uint16_t word = static_cast<std::uint16_t>(0x8000 | (count << 5) | colour);
                code.push_back(static_cast<std::uint8_t>(word >> 8));
                code.push_back(static_cast<std::uint8_t>(word));
                at += count;
            }
            continue;
        }
        // Eight literal pixels: possible when the first two differ (top bits 01 or 10).
        if (at + 8 <= p.size() && p[at] != p[at + 1] && random() % 2 == 0) {
            std::uint8_t byte = 0;
            for (int i = 0; i < 8; ++i) byte = static_cast<std::uint8_t>(byte << 1 | p[at + i]);
            code.push_back(byte);
            at += 8;
            continue;
        }
        std::size_t run = run_at(p, at, 8192);
        std::uint8_t value = p[at] ? 0x20 : 0x00;
        if (run <= 32 && random() % 2 == 0) {
            std::size_t length = 1 + random() % run;
            code.push_back(static_cast<std::uint8_t>(0xC0 | value | (length - 1)));
            at += length;
        } else {
            std::size_t length = 1 + random() % run;
            if (random() % 2 == 0) length = run;
            std::size_t field = length - 1;
            code.push_back(static_cast<std::uint8_t>(value | (field >> 8)));
            code.push_back(static_cast<std::uint8_t>(field));
            at += length;
        }
    }
    return code;
}

// True when the code byte `first` starts a two-byte code.
inline bool two_byte_code(bool colour, std::uint8_t first) {
    return colour ? (first & 0x80) != 0 : (first >> 6) == 0;
}

// The S_SD telegrams of a code: "S_SD", the kind byte, and pieces of at most `most` code
// bytes (251 at most for a 256-byte block), of random length, never inside a code.
inline std::vector<Bytes> screen_telegrams(const Bytes& code, bool colour, std::uint32_t seed,
                                           std::size_t most = 251) {
    std::mt19937 random(seed);
    std::vector<Bytes> telegrams;
    std::size_t at = 0;
    while (at < code.size()) {
        std::size_t want = 1 + random() % most;
        Bytes telegram = {'S', '_', 'S', 'D', static_cast<std::uint8_t>(colour ? 5 : 2)};
        std::size_t end = at;
        while (end < code.size()) {
            std::size_t length = two_byte_code(colour, code[end]) ? 2 : 1;
            if (end - at + length > want) break;
            end += length;
        }
        if (end == at) end += two_byte_code(colour, code[at]) ? 2 : 1;
        telegram.insert(telegram.end(), code.begin() + static_cast<long>(at),
                        code.begin() + static_cast<long>(end));
        telegrams.push_back(telegram);
        at = end;
    }
    return telegrams;
}

// The bytes that PCX run-length data stand for.
inline Bytes unpack_pcx(const Bytes& data) {
    Bytes plain;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] >= 0xC0 && i + 1 < data.size()) {
            plain.insert(plain.end(), data[i] & 0x3F, data[i + 1]);
            ++i;
        } else {
            plain.push_back(data[i]);
        }
    }
    return plain;
}
