// SPDX-License-Identifier: Apache-2.0
// The PC's answer when the control asks for the information on one of the PC's files (R_FI):
// S_FI with its size, modification time and attributes, and its name as a listing shows it.
#pragma once

#include <cstdint>

// Describes the file or directory `name` (a text of at most 79 characters), looked up in the
// served root (remote/served_root.h), with S_FI: the size (0 for a directory; above 4 GiB
// the 32-bit maximum), the modification time in seconds since 1970, the attributes read-only
// (0x01) and directory (0x10), and the name (a long name whole). Returns the S_FI send's
// result (0 when it went out).
// Errors: 32 sent with T_ER for a name that does not fit, a file that does not exist, a path
// the served root refuses, a drive's top directory, or no served root (the T_ER send's result
// instead when that failed); the S_FI send's result.
std::uint16_t cmd_answer_file_info(const char* name);
