// SPDX-License-Identifier: Apache-2.0
// Texts between the control's character set (ISO 8859-1) and the PC's (code page 850). Only
// the accented letters, the degree sign and the micro sign are converted; every other byte
// passes unchanged in both directions.
#include <array>
#include <cstdint>
#include <limits>

#include "link/internal.h"
#include "link/link.h"

namespace {

struct CharPair {
    std::uint8_t iso;
    std::uint8_t pc;
};

// The published correspondence of the two code pages for the converted characters.
constexpr CharPair kPairs[] = {
    // capital letters 0xC0 to 0xCF
    {0xC0, 0xB7},
    {0xC1, 0xB5},
    {0xC2, 0xB6},
    {0xC3, 0xC7},
    {0xC4, 0x8E},
    {0xC5, 0x8F},
    {0xC6, 0x92},
    {0xC7, 0x80},
    {0xC8, 0xD4},
    {0xC9, 0x90},
    {0xCA, 0xD2},
    {0xCB, 0xD3},
    {0xCC, 0xDE},
    {0xCD, 0xD6},
    {0xCE, 0xD7},
    {0xCF, 0xD8},
    // capital letters 0xD1 to 0xD6
    {0xD1, 0xA5},
    {0xD2, 0xE3},
    {0xD3, 0xE0},
    {0xD4, 0xE2},
    {0xD5, 0xE5},
    {0xD6, 0x99},
    // small letters 0xE0 to 0xEF
    {0xE0, 0x85},
    {0xE1, 0xA0},
    {0xE2, 0x83},
    {0xE3, 0xC6},
    {0xE4, 0x84},
    {0xE5, 0x86},
    {0xE6, 0x91},
    {0xE7, 0x87},
    {0xE8, 0x8A},
    {0xE9, 0x82},
    {0xEA, 0x88},
    {0xEB, 0x89},
    {0xEC, 0x8D},
    {0xED, 0xA1},
    {0xEE, 0x8C},
    {0xEF, 0x8B},
    // small letters 0xF1 to 0xF6
    {0xF1, 0xA4},
    {0xF2, 0x95},
    {0xF3, 0xA2},
    {0xF4, 0x93},
    {0xF5, 0xE4},
    {0xF6, 0x94},
    // degree and micro signs
    {0xB0, 0xF8},
    {0xB5, 0xE6},
};

using ByteMap = std::array<std::uint8_t, 256>;

constexpr ByteMap make_map(bool to_pc) {
    ByteMap map{};
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(i);
    for (const CharPair& pair : kPairs) {
        if (to_pc) {
            map[pair.iso] = pair.pc;
        } else {
            map[pair.pc] = pair.iso;
        }
    }
    return map;
}

constexpr ByteMap kToPc = make_map(true);
constexpr ByteMap kFromPc = make_map(false);

void convert(const ByteMap& map, char* text, std::size_t size) {
    for (std::size_t i = 0; i < size && text[i] != '\0'; ++i) {
        text[i] = static_cast<char>(map[static_cast<std::uint8_t>(text[i])]);
    }
}

}  // namespace

void link_text_to_pc_bounded(char* text, std::size_t size) {
    convert(kToPc, text, size);
}

void link_text_to_pc(char* text) {
    convert(kToPc, text, std::numeric_limits<std::size_t>::max());
}

void link_text_from_pc(char* text) {
    convert(kFromPc, text, std::numeric_limits<std::size_t>::max());
}
