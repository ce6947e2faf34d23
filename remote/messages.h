// SPDX-License-Identifier: Apache-2.0
// Messages from the PC to the control (X_PC): a number or a text. The control does not answer
// a message at once; it acknowledges it later with X_OK or X_ER, and until then a further
// message is not sent (link_send_message keeps track of that).
#pragma once

#include <cstddef>
#include <cstdint>

// A text message carries at most this many characters, then its zero byte.
constexpr std::size_t kCmdMessageTextLength = 127;

// Sends `value`, widened to 32 bits with its sign, as a message of class 1.
// Returns 0 when it was sent.
// Errors: 17 and nothing sent while the previous message waits for its acknowledgement (the
// state is cleared, so the next call sends again); the control's X_ER code of the previous
// message, likewise; a link error.
std::uint16_t cmd_pc_value(std::int16_t value);

// Sends the first 127 characters of `text` as a message of class 2. Returns 0. Errors: as
// cmd_pc_value.
std::uint16_t cmd_pc_text(const char* text);
