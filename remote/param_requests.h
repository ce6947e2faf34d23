// SPDX-License-Identifier: Apache-2.0
// C_RP and C_RC requests: small payloads handed to the control, each acknowledged with T_OK.
// C_RP comes in four types, told apart by the byte after the mnemonic: a number with a
// file's base name (1), a list of texts read from a local file (2), a single text (3 and 4).
// C_RC carries one byte.
//
// Every operation returns 0 when the control answered T_OK, else the transaction's result (a
// link error, the control's error code, 21 for another reply). What does not fit the request
// is refused with 64 and nothing is sent: cut short, a name or a text would say something
// else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "local/text_reader.h"

// The longest base name of type 1 and the longest text of types 3 and 4.
constexpr std::size_t kCmdRpNameLength = 249;
constexpr std::size_t kCmdRpTextLength = 250;

// The result for a payload that does not fit the request.
constexpr std::uint16_t kCmdRpTooLong = 64;

// C_RP type 1: the number's low byte and the base name of `path` (the text after its last
// backslash or slash). Errors: 64 for a base name longer than 249 characters.
std::uint16_t cmd_rp_file(std::uint16_t number, const char* path);

// C_RP type 2 holds at most this many bytes, and takes its list file in pieces of at most
// this many characters.
constexpr std::size_t kCmdRpListRequestLength = 252;
constexpr std::size_t kCmdRpListPieceLength = 80;

// C_RP type 2 from the list file `path`, read as a DOS text (CR LF or LF line ends, a final
// Ctrl-Z; found as written or else without regard to case, backslashes allowed): each of its
// lines (in pieces of at most 80 characters, a piece being a text of its own) as a text with
// its zero byte; lines that begin with ";" are comments and are passed over whole, however
// long, an empty line is
// an empty text. A list without a usable line sends the bare type byte.
// Errors: 33 when the file cannot be opened or read to its end; 64 when the texts do not fit
// the request, or a line holds a zero byte (it would arrive as two texts). In all three cases
// nothing is sent.
std::uint16_t cmd_rp_list(const char* path);

// The same from a text the caller opened; the reader is read to its end and stays the
// caller's. Errors: those of cmd_rp_list.
std::uint16_t cmd_rp_list_from(LocTextReader& list);

// C_RP types 3 and 4: the text, or "0" in place of a missing or empty one.
// Errors: 64 for a text longer than 250 characters.
std::uint16_t cmd_rp_text3(const char* text);
std::uint16_t cmd_rp_text4(const char* text);

// C_RC: the value's low byte. Errors: the transaction's result.
std::uint16_t cmd_rc(std::uint16_t value);
