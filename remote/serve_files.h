// SPDX-License-Identifier: Apache-2.0
// The PC's answers when the control asks it to delete, rename, copy or protect one of the
// PC's files. Each carries the request out in the served root (remote/served_root.h), long
// names included, and answers T_OK, or T_ER with the request's code; a path the served root
// refuses (outside it, through a symbolic link, on a drive it does not serve) or one that does
// not fit gives that code too and touches nothing. Without a served root every request is
// refused.
//
// Each returns the T_OK send's result (0 when it went out), or the code sent with T_ER (the
// send's result instead when that failed).
#pragma once

#include <cstdint>

// C_FD: deletes `name` (a text of at most 79 characters). Read-only files are not deleted.
// Errors: 31 for a name that does not fit; 36 when the file cannot be deleted.
std::uint16_t cmd_answer_delete_file(const char* name);

// C_FR: `request` (`length` bytes) carries the old name from offset 4 and the new one after
// its zero byte. An existing file of the new name is never replaced.
// Errors: 31 for a name without its zero byte within the request, or longer than 79
// characters; 48 when the rename fails.
std::uint16_t cmd_answer_rename_file(const std::uint8_t* request, std::uint16_t length);

// C_FC: the request carries the source name from offset 4 and the target after it. The copy
// appears under the target's name only when it is complete, so a failed copy leaves no file.
// Errors: 31 as for C_FR; 34 the target exists; 33 the source cannot be opened; 37 the target
// cannot be created; 45 reading or writing failed; 53 no copy buffer could be had.
std::uint16_t cmd_answer_copy_file(const std::uint8_t* request, std::uint16_t length);

// C_FA: byte 5 of the request is the protection flag (0 makes the file writable, any other
// value read-only), the file name is at offset 6; what follows the name is not used.
// Errors: 31 for a request without a name and its zero byte, or a name longer than 79
// characters; 32 the file does not exist; 38 its protection cannot be changed (a directory).
std::uint16_t cmd_answer_set_attributes(const std::uint8_t* request, std::uint16_t length);
