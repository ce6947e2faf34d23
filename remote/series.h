// SPDX-License-Identifier: Apache-2.0
// Data series that the control sends in answer to a request: each telegram of the series is
// acknowledged with T_OK, which asks for the next one, until the control ends the series with
// T_FD; the PC breaks a series off with T_BD and a code.
#pragma once

#include <cstdint>

// One exchange of a series: sends `request` (`request_length` bytes), expecting a reply with
// `mnemonic`, taken into `reply` of `capacity` bytes; `reply_length` gets its length.
// Returns 0. Errors: link_transact's: a link error, 21 for another telegram (T_FD included),
// the control's error code, or 255.
std::uint16_t cmd_series_exchange(const std::uint8_t* request, std::uint16_t request_length,
                                  const char* mnemonic, std::uint8_t* reply, std::uint16_t capacity,
                                  std::uint16_t& reply_length);

// The same with T_OK as the request: acknowledges the telegram before and asks for the next.
// Errors: as cmd_series_exchange.
std::uint16_t cmd_series_next(const char* mnemonic, std::uint8_t* reply, std::uint16_t capacity,
                              std::uint16_t& reply_length);

// True when an exchange ended with the control's T_FD (result 21 and a T_FD reply). Errors:
// none.
bool cmd_series_ended(std::uint16_t result, const std::uint8_t* reply, std::uint16_t reply_length);

// Breaks the series off with T_BD and `code`. Returns `code`. Errors: the send's result when it
// failed (a link error).
std::uint16_t cmd_series_break(std::uint16_t code);
