// SPDX-License-Identifier: Apache-2.0
// The control's status word and its ten status bytes (R_ST reads them, C_ST sets them), the
// one-byte screen state (R_SS) and the C_RM block of the caller's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kCmdStatusByteCount = 10;

// The status word value that switches the control's M_TD data notices on.
constexpr std::uint16_t kCmdStatusDataNotices = 64;

// C_RM carries at most this many of the caller's bytes.
constexpr std::uint16_t kCmdRmMaxCount = 252;

// Reads the status word (host order) into `word` and the ten status bytes into `bytes`.
// Returns 0, or the exchange's result with both outputs untouched.
// Errors: a link error; 5 for a reply over 16 bytes; 20 for an S_ST shorter than 16 bytes;
// 21 for a reply other than S_ST; the control's error code; 255.
std::uint16_t cmd_read_status(std::uint16_t& word, std::uint8_t bytes[kCmdStatusByteCount]);

// Sets the status word and the ten status bytes (`bytes` null sends ten zero bytes).
// Returns 0 when the control answered T_OK.
// Errors: a link error; 21 for another reply; the control's error code; 255.
std::uint16_t cmd_set_status(std::uint16_t word, const std::uint8_t bytes[kCmdStatusByteCount]);

// Reads the control's screen state byte into `state`. Returns 0, or the exchange's result
// with `state` untouched.
// Errors: a link error; 20 for an S_SS without its byte; 21 for another reply; the control's
// error code; 255.
std::uint16_t cmd_read_screen_state(std::uint8_t& state);

// Sends C_RM with `count` bytes of `bytes`. Returns 0 when the control answered T_OK.
// Errors: 50 and nothing sent for a count over 252 (or bytes missing); a link error; 21 for
// another reply; the control's error code; 255.
std::uint16_t cmd_send_rm(const std::uint8_t* bytes, std::uint16_t count);
