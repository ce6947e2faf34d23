// SPDX-License-Identifier: Apache-2.0
// A secret of the user's (the control's access code) taken in so that it does not linger:
// typed at the terminal without echo, read from a file that only its owner can read, or taken
// from the environment and wiped there, so that /proc/PID/environ no longer shows it.
#pragma once

#include <cstddef>

// What a read of a secret found.
enum class PlatSecret {
    kRead,     // the secret is in the buffer
    kNone,     // nothing to read (no terminal, the variable not set)
    kTooLong,  // longer than the buffer takes (nothing kept)
    kRefused,  // the file cannot be used; the reason is in `problem`
};

// Asks for a line at the terminal on standard input, `prompt` on standard error, with the
// echo off (and put back on every exit path, also a signal). The line without its end goes to
// `buffer` (`size` bytes, zero-terminated). Errors: kNone when standard input is no terminal
// or its input ended before a line; kTooLong.
PlatSecret plat_ask_secret(const char* prompt, char* buffer, std::size_t size);

// Copies the value of the environment variable `name` into `buffer`, then overwrites the
// value's bytes where the environment holds them and removes the variable. Errors: kNone when
// it is not set or empty; kTooLong (the value is wiped all the same).
PlatSecret plat_take_secret_variable(const char* name, char* buffer, std::size_t size);

// Reads the first line of the file `path` (a line end and a carriage return left off) into
// `buffer`. The file must be a regular file owned by the user, with no access for the group
// or others. Errors: kRefused with the reason in `problem` (at most `problem_size` - 1
// characters: "/home/u/code: readable by others (mode 0644): chmod 600 it"), kTooLong, and
// kNone for an empty first line.
PlatSecret plat_read_secret_file(const char* path, char* buffer, std::size_t size, char* problem,
                                 std::size_t problem_size);

// Overwrites `size` bytes at `bytes` so that the compiler keeps the stores.
void plat_wipe(void* bytes, std::size_t size);
