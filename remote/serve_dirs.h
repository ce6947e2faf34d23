// SPDX-License-Identifier: Apache-2.0
// The PC's answers when the control asks it to remove, make or change to a directory of the
// PC. The served root (remote/served_root.h) holds the drives the serving program serves, the
// current drive and each drive's current directory: a path that begins with "\" starts at its
// drive's top, any other path at the drive's current directory. A change of directory moves
// that current directory only, never the served root itself nor the process's working
// directory. A path the served root refuses (outside it, through a symbolic link, on a drive
// it does not serve) or one that does not fit touches nothing and gets the request's code.
//
// The answers return the T_OK send's result (0 when it went out), or the code sent with T_ER
// (the send's result instead when that failed).
#pragma once

#include <cstddef>
#include <cstdint>

// The path buffer of a change of directory or drive: 79 characters and the zero byte.
constexpr std::size_t kCmdServePathSize = 80;

// C_DD: removes the empty directory `path` (a text of at most 79 characters).
// Errors: 31 for a path that does not fit; 55 the directory does not exist; 54 it cannot be
// removed (not empty, a drive's top, refused by the served root).
std::uint16_t cmd_answer_delete_directory(const char* path);

// C_DM: makes the directory `path`.
// Errors: 31 for a path that does not fit; 36 the directory cannot be made (it exists, the
// directory it goes in does not, refused by the served root).
std::uint16_t cmd_answer_make_directory(const char* path);

// C_DC: `path` (a buffer of kCmdServePathSize bytes holding a text) names a directory, with a
// drive ("D:\DATA", "D:") or without. With a drive, the drive change (cmd_change_drive)
// overwrites `path` with the new current directory. An empty path changes nothing.
// Errors: 31 for a path that does not fit; 47 no such directory, a drive that is not served,
// or no served root. The current drive and directory then stay as they were.
std::uint16_t cmd_answer_change_directory(char* path);

// Makes the drive that `path` begins with ("D:", "D:\DATA"; a buffer of kCmdServePathSize
// bytes) the current drive, and the directory it names that drive's current directory. On
// success `path` holds the drive letter in capitals, the colon and the new current directory
// without a final backslash ("D:\DATA", or "D:" for the drive's top). Sends nothing.
// Errors: 47 for a drive that is not served, a directory that does not exist or cannot be
// used, or no served root; the current drive and directory and `path` then stay as they were.
std::uint16_t cmd_change_drive(char* path);
