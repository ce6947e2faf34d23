// SPDX-License-Identifier: Apache-2.0
// Long names on the PC's disk. A file whose base name (the part before the first dot) is
// longer than 8 characters is stored under a directory named by its first 8 characters and
// ".$$D", and the rest of its name inside it:
//
//     C:\NC\ABCDEFGHIJK.H  is stored as  C:\NC\ABCDEFGH.$$D\IJK.H
//     PROGRAM12            is stored as  PROGRAM1.$$D\2
//
// Files written this way by earlier versions are read back by the same rule, so the rule
// stays exactly as it is, quirks included: the final name starts after the last "\" , "/" or
// ":" before the path's first dot, and it runs up to that dot, so a dot in a directory name
// ends the scan there (C:\DIR.X\LONGFILENAME.H is not long and stays as it is).
//
// These are text operations only, safe from any thread; the file operations that use them are
// in local/files.h.
#pragma once

#include <cstddef>

// Paths are held in 80-byte buffers: 79 characters and the terminating zero. A long name's
// stored form is 5 characters longer than the name, so a long path has at most 74 characters.
constexpr std::size_t kLocPathSize = 80;
constexpr std::size_t kLocPathLength = kLocPathSize - 1;
constexpr std::size_t kLocLongStem = 8;
constexpr char kLocLongDirSuffix[] = ".$$D";

// True when the path's final name is longer than 8 characters. Errors: none.
bool loc_name_is_long(const char* path);

// Writes the stored form of `path` into `out` (room for `capacity` bytes with the terminating
// zero): the mapped form of a long name, the path unchanged otherwise. Returns true, or false
// when it does not fit; `out` then holds an empty text, since a cut path would name another
// file. Errors: none besides the refusal.
bool loc_long_path(char* out, std::size_t capacity, const char* path);

// True when `name` (one name, no directories) has the form of a long-name directory: 8
// characters without a dot and ".$$D", the suffix in any case. Errors: none.
bool loc_is_long_dir_name(const char* name);
