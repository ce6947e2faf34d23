// SPDX-License-Identifier: Apache-2.0
// Display texts: names of the control's key codes, the date and time texts of the control's
// 32-bit times, and the conversion of such texts (code page 437) to UTF-8 for printing.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest key name ("Circle Tangential") has 17 characters.
constexpr std::size_t kTxtKeyNameSize = 18;
constexpr std::size_t kTxtDateSize = 12;  // "31-Dec-2038" and its NUL
constexpr std::size_t kTxtTimeSize = 9;   // "23:59:59" and its NUL

// Writes the name of the control's key `code` into `out` (kTxtKeyNameSize bytes). Code set 0:
// the 16-bit code whose low byte is a key class (0x50 character key, 0x51 softkey, 0x52
// screen keys) or a key of the first table; any nonzero `code_set`: the low 9 bits, 0x100 and
// up from the second table. A code without a name gives "?". Errors: none.
void txt_key_name(char* out, std::uint16_t code, int code_set);

// Writes the name of the PC key `code` as the keyboard reports it (256 plus the scan code for
// keys without a character) into `out` (kTxtKeyNameSize bytes): "F5", "Alt-F1", "PgDn",
// "Ins", "Ctrl-R" for code 18, the character for other printable codes, "?" for the rest.
// Errors: none.
void txt_pc_key_name(char* out, int code);

// Writes the local date ("5-Mar-1996", kTxtDateSize bytes) and time of day ("14:07:09",
// kTxtTimeSize bytes) of `time`, seconds since 1970-01-01 00:00 UTC, with the time-zone
// setting read afresh. A time before local 1980-01-01 gets the date "??-???-????" and the time
// of day of the time shifted by ten years. Returns 1 when the date is shown as unknown, else 0.
// Errors: none.
int txt_time_stamp(std::int32_t time, char* date_text, char* time_text);

// Converts the NUL-terminated code page text `text` to UTF-8 in `out` of `capacity` bytes,
// NUL-terminated; stops before a character that would not fit whole. Returns the number of
// bytes written without the NUL. Errors: none (a capacity of 0 writes nothing and gives 0).
std::size_t txt_to_utf8(const char* text, char* out, std::size_t capacity);
