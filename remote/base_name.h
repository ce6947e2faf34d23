// SPDX-License-Identifier: Apache-2.0
// The base name of a PC path, as the control is told a program's or a file's name: the text
// after the last path separator (a backslash, or a slash, which Linux paths use), or the
// whole path when it has none. A drive letter stays: "C:PROG.H" is sent whole.
#pragma once

// Returns a pointer into `path` at its base name (an empty text when the path ends with a
// separator).
const char* cmd_base_name(const char* path);
