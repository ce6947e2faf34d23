// SPDX-License-Identifier: Apache-2.0
// How the remote operations lay out their requests: a four-character mnemonic and the payload,
// text fields with their terminating zero, numbers big-endian, file names in 80-byte fields
// upper-cased unless the application keeps their case. The expected reply mnemonic goes into
// the first four bytes of the reply buffer before the transaction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "remote/byte_order.h"

// A file name field: up to 79 characters and a terminating zero.
constexpr std::size_t kCmdNameFieldSize = 80;
constexpr std::size_t kCmdNameLength = kCmdNameFieldSize - 1;

// The reply buffer of the file operations, and the capacity the operations pass with it.
constexpr std::size_t kCmdReplyBufferSize = 257;
constexpr std::uint16_t kCmdReplyCapacity = 256;

// Bits of cmd_options.
constexpr std::uint16_t kCmdKeepCase = 0x0008;  // file names keep their small letters

// The library's option word: 0 at start, written only by the application.
extern std::uint16_t cmd_options;

// Whether a text send packs several lines into one S_FL. By default the option word decides:
// any value but 0 packs, so that an application which sets the word for another reason (the
// case of names, say) also packs. An application can decide it on its own instead.
enum class CmdLinePacking : std::uint8_t { kByOptionWord, kOff, kOn };
extern CmdLinePacking cmd_line_packing;  // kByOptionWord at start

// True when a text send packs lines now. Errors: none.
bool cmd_packs_lines();

extern std::uint8_t cmd_reply_buffer[kCmdReplyBufferSize];

// Copies at most 79 characters of `source` into the 80-byte field `destination`, zero-filled,
// upper-casing a to z unless cmd_options keeps the case. Returns `destination`.
char* cmd_normalise_name(char* destination, const char* source);

// The length of `text`, counting at most `max` characters (the rest is not read).
std::size_t cmd_text_length(const char* text, std::size_t max);

// True when `name` fits a name field (at most 79 characters). A longer name is refused rather
// than cut, since cut short it would name another file. Errors: none.
bool cmd_name_fits(const char* name);

// The reply mnemonic that nearly every request expects.
constexpr char kCmdReplyOk[] = "T_OK";
constexpr std::size_t kCmdMnemonicLength = 4;

// Writes the expected reply mnemonic into the first four bytes of `reply`.
void cmd_expect_reply(std::uint8_t* reply, const char* mnemonic);
