// SPDX-License-Identifier: Apache-2.0
// What the PC's answers to the control's requests share: the answer telegrams, the names taken
// from a request, and the codes of the refusals. Every path the control sends is looked up in
// the served root (remote/served_root.h); a path it refuses touches nothing and is answered
// with the code the request gives for a name it cannot use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "local/errors.h"

// Answers T_ER with `code`. Returns the send's result when the send failed, else `code`.
// Errors: the send's; otherwise `code` itself.
std::uint16_t cmd_serve_refuse(std::uint16_t code);

// The code a request answers for a failure of the local helpers: 31 ("File name invalid")
// for a path or name that does not fit, `refused` for any other. Errors: none.
std::uint16_t cmd_serve_code(LocError error, std::uint16_t refused);

// The name at `offset` of a request telegram of `length` bytes, or null when its zero byte is
// not within the telegram or the name does not fit a name field (79 characters). `next` gets
// the offset after the zero byte. Errors: none besides the refusal.
const char* cmd_serve_name_at(const std::uint8_t* request, std::size_t length, std::size_t offset,
                              std::size_t& next);
