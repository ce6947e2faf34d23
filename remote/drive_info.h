// SPDX-License-Identifier: Apache-2.0
// Drive information in both directions: the PC asks for the control's (R_DI, answered by
// S_DI), and answers a control that asks for the PC's with the served root's current drive
// and directory (remote/served_root.h).
//
// S_DI: "S_DI", the free bytes (32-bit big-endian), the attribute-name table (32 slots of 4
// bytes, each a name padded with zero bytes), the description block, and the current
// directory with its zero byte: 169 bytes and the directory's length.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kCmdDrivePathSize = 80;  // 79 characters and the zero byte
constexpr std::size_t kCmdAttrNameTableSize = 128;
constexpr std::size_t kCmdDriveDescriptionSize = 32;

// Asks for the control's drive information: `free_bytes` in host order, `path` (80 bytes) the
// current directory, `attr_names` (128 bytes) and `description` (32 bytes) as the control sent
// them. The outputs are written only on success.
// Errors: the transaction's result (a link error, the control's code, 21 for another reply, 5
// for a reply of more than 248 bytes); 20 for a reply shorter than 169 bytes or whose
// directory has no zero byte within it.
std::uint16_t cmd_read_drive_info(std::uint32_t& free_bytes, char* path, std::uint8_t* attr_names,
                                  std::uint8_t* description);

// Sends the PC's S_DI: the free bytes of the served root's current drive (at most the 32-bit
// maximum), the attribute names R, A, H, S and D in slots 0 to 4, the PC's description block,
// and the current drive and directory ("C:\NC"). Without a served root the free bytes are 0
// and the directory is empty. No reply is awaited.
// Errors: the send's result.
std::uint16_t cmd_answer_drive_info();
