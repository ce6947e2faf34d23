// SPDX-License-Identifier: Apache-2.0
// Helpers that the link layer's files share among themselves; not for callers above.
#pragma once

#include <cstddef>
#include <cstdint>

// True for a telegram of the control's own families ("M" and "X"), which is always
// dispatched into the unsolicited state and never handed to a caller as a reply.
inline bool link_is_unsolicited(const std::uint8_t* telegram, std::uint16_t length) {
    return length > 0 && (telegram[0] == 'M' || telegram[0] == 'X');
}

// Converts ISO 8859-1 to code page 850 in place, up to the first zero byte but never past
// `size` bytes.
void link_text_to_pc_bounded(char* text, std::size_t size);
