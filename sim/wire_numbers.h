// SPDX-License-Identifier: Apache-2.0
// Numbers in the control's telegrams: big-endian, whatever the host's order.
#pragma once

#include <cstdint>
#include <vector>

// Appends the high byte first: 0x1234 becomes 0x12, 0x34.
inline void sim_put_be16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline std::uint16_t sim_get_be16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The bytes are widened before shifting, because 0x80 << 24 would overflow a promoted int; the
// caller must supply four of them.
inline std::uint32_t sim_get_be32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}
