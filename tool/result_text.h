// SPDX-License-Identifier: Apache-2.0
// The text a tool shows for a result code of the library.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the text of `code` into `text` (at most `size` - 1 characters and a zero): the
// message table's text for codes 1 to 199, the control's own text (link_error_text) for 255.
// Returns true when the code has a text. Errors: false for a code without one (0, the empty
// entries of the table, 200 to 254, and every code from 256 on); `text` is then empty.
bool tool_result_text(std::uint16_t code, char* text, std::size_t size);
