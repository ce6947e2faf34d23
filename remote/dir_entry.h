// SPDX-License-Identifier: Apache-2.0
// The telegram of one directory entry, which both sides use: S_DR for each entry of a listing
// and S_FI for the information on one file. Size, modification time (seconds since 1970) and
// attributes, each 32-bit big-endian, then the name and its zero byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "local/dir_list.h"

constexpr std::size_t kCmdEntrySizeOffset = 4;
constexpr std::size_t kCmdEntryTimeOffset = 8;
constexpr std::size_t kCmdEntryAttributesOffset = 12;
constexpr std::size_t kCmdEntryNameOffset = 16;
// The PC takes entries of at most this many bytes: a name of up to 20 characters.
constexpr std::size_t kCmdEntryMaxLength = kCmdEntryNameOffset + kLocDirNameSize;

// Writes `mnemonic` ("S_DR" or "S_FI") and `entry` into `telegram` (kCmdEntryMaxLength bytes).
// Returns the telegram's length: 17 and the name's length. Errors: none.
std::uint16_t cmd_put_entry(const char* mnemonic, const DirTimeRecord& entry,
                            std::uint8_t* telegram);

// Reads an entry telegram of `length` bytes into `entry`, numbers in host order. Returns
// false, with `entry` untouched, when the telegram is too short for the numbers or its name
// has no zero byte within it, or when the name is longer than 20 characters. Errors: none
// besides the refusal.
bool cmd_take_entry(const std::uint8_t* telegram, std::size_t length, DirTimeRecord& entry);
