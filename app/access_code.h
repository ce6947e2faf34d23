// SPDX-License-Identifier: Apache-2.0
// The access code that lifts a file's write protection on the control. It is a setting of the
// user's, taken from the environment, and is never printed, logged or echoed.
#pragma once

#include <cstddef>

#include "tool/access_code.h"

// The environment variable that holds the access code.
constexpr char kAppAccessCodeVariable[] = "VELDWIPE_ACCESS_CODE";

// Up to 79 characters and a terminating zero.
constexpr std::size_t kAppAccessCodeSize = kToolAccessCodeSize;

// Copies the access code into `code` (kAppAccessCodeSize bytes). When the setting is missing,
// empty or too long, prints one line that says so and names the variable, and returns false.
bool app_read_access_code(char* code);
