// SPDX-License-Identifier: Apache-2.0
// The erase tool's settings besides its command line and the access code: the reply limit of
// a run without a terminal, the line trace, and what the tool tells its user when the port
// cannot be opened. The settings themselves are those of every tool (tool/settings.h); this
// is how the erase tool reports them.
#pragma once

#include <cstdint>

#include "tool/settings.h"

constexpr const char* kAppReplyLimitVariable = kToolReplyLimitVariable;
constexpr std::uint16_t kAppDefaultReplyLimitS = kToolDefaultReplyLimitS;

// Reads the reply limit: a whole number of seconds from 0 (no limit) to 65535, or the default
// when the variable is not set or empty. For any other value prints one line that names the
// variable and returns false.
bool app_read_reply_limit(std::uint16_t& seconds);

constexpr const char* kAppTraceVariable = kToolTraceVariable;

// Starts the line trace when the variable names a file, with `access_code` masked in it.
// When the file cannot be written, prints one line that says so and returns false.
bool app_start_trace(const char* access_code);

// After the port named `port_name` could not be opened: tells the user on standard error, in
// one line, which device it was, the system's reason and what usually helps. Prints nothing
// when no device was tried (a port name that is no COM1 to COM4).
void app_explain_open_failure(const char* port_name);
