// SPDX-License-Identifier: Apache-2.0
// A trace of the serial line that a user can switch on and send to a maintainer: every byte
// that crosses the line with its direction and the time since the trace began, and every
// telegram the link layer sent or received, decoded. Secrets that the caller names (an access
// code) never reach the file: each of their occurrences is written as '*' bytes.
//
// Lines of the file:
//     0.000213 PC>CTL 05
//     0.004871 CTL>PC 10 30
//     0.005012 PC>CTL telegram C_FA 504c433a...2a2a2a2a2a00
// Safe from any thread; costs one check of a flag while no trace is open.
#pragma once

#include <cstddef>
#include <cstdint>

// Which way bytes went: from the PC to the control, or from the control to the PC.
enum class PlatTraceDirection { kSent, kReceived };

// Starts a trace into the file at `path` (replaced; made readable and writable by the user
// only, whatever its mode was). Returns true. Errors: false with `error` the system's error
// number when the file cannot be written or its mode not set; ELOOP for a symbolic link, which
// is never followed.
bool plat_trace_open(const char* path, int* error);

// Ends the trace and closes its file.
void plat_trace_close();

// True while a trace is open.
bool plat_trace_enabled();

// Masks every later occurrence of `secret` (at most 79 characters; empty does nothing).
void plat_trace_mask(const char* secret);

// The bytes that went one way in one piece (a write, or what one read gave).
void plat_trace_bytes(PlatTraceDirection direction, const std::uint8_t* data, std::size_t count);

// A telegram, decoded: its mnemonic and its payload in hex.
void plat_trace_telegram(PlatTraceDirection direction, const std::uint8_t* telegram,
                         std::size_t length);

// A program's own look at the telegrams (a tool's verbose output): called for each telegram
// that plat_trace_telegram sees, whether a trace file is open or not, with its direction, its
// mnemonic (the first four bytes, fewer for a shorter telegram; not terminated) and its length
// in bytes. Only the mnemonic and the length are handed on, never the payload, so no secret
// reaches the watcher. It runs on the thread that moves the telegram.
using PlatTelegramWatcher = void (*)(PlatTraceDirection direction, const char* mnemonic,
                                     std::size_t mnemonic_length, std::size_t length);

// Installs `watcher` (null removes it). Errors: none.
void plat_trace_set_watcher(PlatTelegramWatcher watcher);
