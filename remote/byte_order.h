// SPDX-License-Identifier: Apache-2.0
// Numbers inside telegrams and records, read and written one field at a time at their byte
// offset: big-endian as they cross the line, host order where the library keeps them. No
// structure is laid over a byte buffer, so fields at odd offsets are read safely, and the
// big-endian readers and writers hold on a host of either byte order: the library converts
// every number of the wire with them. Errors: none, for every function here.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint16_t cmd_get_be16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

inline std::uint32_t cmd_get_be32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

inline void cmd_put_be16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

inline void cmd_put_be32(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

// A number kept in host order at any offset of a byte layout.
inline std::uint16_t cmd_get_host16(const std::uint8_t* bytes) {
    std::uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline std::uint32_t cmd_get_host32(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline void cmd_put_host16(std::uint8_t* bytes, std::uint16_t value) {
    std::memcpy(bytes, &value, sizeof value);
}

inline void cmd_put_host32(std::uint8_t* bytes, std::uint32_t value) {
    std::memcpy(bytes, &value, sizeof value);
}

// The value with its bytes in reverse order (12 34 becomes 34 12), for callers that keep
// numbers in a little-endian PC's order. Not a conversion to or from the wire on a big-endian
// host: the readers and writers above are.
constexpr std::uint16_t link_swap16(std::uint16_t value) {
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

constexpr std::uint32_t link_swap32(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}
