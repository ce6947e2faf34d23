// SPDX-License-Identifier: Apache-2.0
// The control's access code, which a change of a file's write protection carries. It is a
// setting of the user's, taken from an environment variable that each tool names, and is
// never printed, logged or echoed.
#pragma once

#include <cstddef>

// Up to 79 characters and a terminating zero.
constexpr std::size_t kToolAccessCodeSize = 80;

// Copies the access code from the environment variable `variable` into `code`
// (kToolAccessCodeSize bytes). Returns true when it is there.
// Errors: false when the variable is missing, empty or too long; `problem` (one line, at most
// `size` - 1 characters) then says which and names the variable, never the value.
bool tool_read_access_code(const char* variable, char* code, char* problem, std::size_t size);
