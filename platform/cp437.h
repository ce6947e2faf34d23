// SPDX-License-Identifier: Apache-2.0
// The PC's character set (code page 437) as the terminal shows it. Text-screen cells, key names
// and time stamps hold code page characters; the host terminal speaks UTF-8. One table of 256
// Unicode characters converts between the two: the upper half is the code page's letters,
// symbols and box-drawing pieces, the lower half's control codes are the symbols a PC screen
// shows for them (0x18 an up arrow, 0x19 a down arrow), code 0 a blank.
#pragma once

#include <cstddef>
#include <cstdint>

// At most this many bytes of UTF-8 per code page character (every one is in the BMP).
constexpr std::size_t kPlatCp437Utf8Max = 3;

// The Unicode character that a cell holding `code` shows.
char32_t plat_cp437_unicode(std::uint8_t code);

// Writes the UTF-8 bytes of the character `code` shows into `out` (room for kPlatCp437Utf8Max
// bytes); returns their number, 1 to 3. Errors: none.
std::size_t plat_cp437_to_utf8(std::uint8_t code, char* out);

// The code page character of the upper half (0x80 to 0xFF) that shows `unicode`, or -1 when
// the code page has none. Used for typed text, so ASCII is not looked up here.
int plat_cp437_from_unicode(char32_t unicode);
