// SPDX-License-Identifier: Apache-2.0
// The settings every tool reads from the environment besides its command line: the reply limit
// of a run without a terminal, and the line trace. A setting that cannot be used is described
// in `problem` (one line without a line end, at most `size` - 1 characters), which each tool
// shows its own way.
#pragma once

#include <cstddef>
#include <cstdint>

// The environment variable with the reply limit in seconds, and its value when it is not set.
constexpr char kToolReplyLimitVariable[] = "ZEM_REPLY_TIMEOUT";
constexpr std::uint16_t kToolDefaultReplyLimitS = 60;

// Reads the reply limit: a whole number of seconds from 0 (no limit) to 65535, or the default
// when the variable is not set or empty. Returns true with `seconds` set.
// Errors: false for any other value (`seconds` holds the default, `problem` names the
// variable and what it must hold).
bool tool_read_reply_limit(std::uint16_t& seconds, char* problem, std::size_t size);

// The environment variable that names the line trace's file.
constexpr char kToolTraceVariable[] = "ZEM_TRACE";

// Starts the line trace when the variable names a file, with `secret` (null or empty for
// none) masked in it. Returns true, also when no trace is asked for.
// Errors: false when the file cannot be written (`problem` names the file, the variable and
// the system's reason).
bool tool_start_trace(const char* secret, char* problem, std::size_t size);
