// SPDX-License-Identifier: Apache-2.0
// S_WD and S_SE telegrams for the window tests, built from their fields.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "testkit/bytes.h"

inline Bytes be16(int value) {
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// A definition's common part: kind, byte A, x, y, width, height, byte B.
inline Bytes definition_head(std::uint8_t kind, int x, int y, int width, int height) {
    return concat(
        {bytes_of("S_WD"), {kind, 0xA1}, be16(x), be16(y), be16(width), be16(height), {0xB1}});
}

inline Bytes text_definition(int x = 10, int y = 100, int width = 200, int height = 96) {
    return definition_head(5, x, y, width, height);
}

// A window of fields with `count` fields and the given positions (x, y).
inline Bytes field_definition(std::uint8_t count, const std::vector<std::pair<int, int>>& positions,
                              int y = 100, int height = 96) {
    Bytes telegram = concat({definition_head(1, 20, y, 300, height), {0xD1, 0xC1, count}});
    for (auto [x, field_y] : positions) telegram = concat({telegram, be16(x), be16(field_y)});
    return telegram;
}

// Field data: window, field, marker, unit count, then the units' bytes.
inline Bytes field_contents(std::uint8_t window, std::uint8_t field, std::uint8_t marker,
                            const Bytes& data) {
    return concat({bytes_of("S_SE"),
                   {window, field, marker, static_cast<std::uint8_t>(data.size() / 2)},
                   data});
}

// Text: window, an unused field byte, marker, then the text bytes.
inline Bytes text_contents(std::uint8_t window, std::uint8_t marker, const Bytes& text) {
    return concat({bytes_of("S_SE"), {window, 0, marker}, text});
}
