// SPDX-License-Identifier: Apache-2.0
// Writing a block of bytes to an address in the control's memory (C_MB).
#pragma once

#include <cstdint>

// A block holds at most this many bytes.
constexpr std::uint8_t kCmdMemoryBlockMax = 247;

// Writes `count` bytes of `data` to `address` on the control. Returns 0 when the control
// answered T_OK.
// Errors: 50 and nothing sent for a count over 247 (or data missing); a link error; 21 for
// another reply; the control's error code (52 for an address it does not accept); 255.
std::uint16_t cmd_mb_write(std::uint32_t address, std::uint8_t count, const std::uint8_t* data);
