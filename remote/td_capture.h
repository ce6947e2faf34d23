// SPDX-License-Identifier: Apache-2.0
// Capturing the data that the control pushes with M_TD: a buffer of the caller's is
// registered for them and the flow is switched on or off with the status request (C_ST,
// status word 64 on, 0 off). Each M_TD that arrives while a buffer is registered overwrites
// the buffer with its data and stores their length.
#pragma once

#include <cstddef>
#include <cstdint>

// The caller's buffer holds at least this many bytes: the most one telegram carries.
constexpr std::size_t kCmdTdBufferSize = 252;

// on set: registers `buffer` (at least 252 bytes) and `length`, sets `length` to 0 (so the
// caller can tell whether data came) and asks the control to send its data notices; when the
// request fails the buffer is unregistered again. on clear: asks the control to stop, then
// unregisters whatever buffer was registered, so that a late M_TD writes nowhere (`buffer`
// and `length` are not looked at).
// Returns 0 when the control answered T_OK.
// Errors: 50 and nothing sent when on is set without a buffer or a length variable; a link
// error; 21 for another reply; the control's error code; 255.
std::uint16_t cmd_td_capture(bool on, std::uint8_t* buffer, std::uint16_t* length);
