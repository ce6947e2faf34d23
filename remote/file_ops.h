// SPDX-License-Identifier: Apache-2.0
// Operations on one file of the control: changing an attribute ("C_FA") and deleting the file
// ("C_FD"). The erase tool lifts a file's write protection (selector 3, value 0) before it
// deletes the file.
#pragma once

#include <cstddef>
#include <cstdint>

// The attribute that protects a file against writing and deletion, and its "writable" value.
constexpr std::uint8_t kCmdAttributeProtection = 3;
constexpr std::uint8_t kCmdProtectionOff = 0;

// An access code has at most 79 characters; the attribute request holds 102 bytes.
constexpr std::size_t kCmdAccessCodeLength = 79;
constexpr std::size_t kCmdAttributeRequestSize = 102;

// Deletes `file_name` on the control (upper-cased unless cmd_options keeps the case). Returns
// 0. Errors: 31 for a name longer than 79 characters, and nothing is sent (cut short it would
// name another file); the transaction's result: a link error, 21 for another reply, 255, or
// the control's refusal (31 name invalid, 32 no such file, 36 cannot be deleted).
std::uint16_t cmd_delete_file(const char* file_name);

// Sets attribute `selector` of `file_name` to `value` (each sent as one byte, its low 8 bits),
// with the control's access code. Returns 0. Errors: 38 without sending anything when the
// access code is longer than 79 characters or the name and code do not fit the request
// together; 31 without sending anything for a name longer than 79 characters; the
// transaction's result, as cmd_delete_file (38 the control's refusal).
std::uint16_t cmd_set_attribute(const char* file_name, std::uint16_t selector, std::uint16_t value,
                                const char* access_code);
