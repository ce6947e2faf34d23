// SPDX-License-Identifier: Apache-2.0
// Information requests: R_RI with a type byte asks the control for one kind of information,
// and the control answers with S_RI and a payload laid out by the type. Each type has its own
// operation, which unpacks the payload into the caller's variables, written only on success.
//
// Every operation returns 0, or the transaction's result (a link error, the control's error
// code, 21 for a reply with another mnemonic), or 20 ("Formatting error") for a reply too
// short for its type's layout or a text too long for its field. Texts are taken up to their
// zero byte or the reply's end, whichever comes first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/link.h"

// A text output holds up to 251 characters and a zero byte.
constexpr std::size_t kCmdInfoTextSize = 252;
// The type 5 record holds up to five 32-bit values.
constexpr int kCmdInfoValueCount = 5;

// Type 1: a 32-bit value, stored where M_RI and X_PC of class 1 store theirs: link_msg_value,
// with link_msg_value_ready set to 1.
// Errors: 20 for a reply without the four bytes of the value; the transaction's result.
std::uint16_t cmd_ri1_value();

// Types 2, 3, 4 and 7: a text, copied whole into `text` (kCmdInfoTextSize bytes).
// Errors: 20 for a text of more than 251 characters; the transaction's result.
std::uint16_t cmd_ri2_text(char* text);
std::uint16_t cmd_ri3_text(char* text);
std::uint16_t cmd_ri4_text(char* text);
std::uint16_t cmd_ri7_text(char* text);

// Type 5: a record. `number` from the reply's bytes 4 and 5; the first `count` of its five
// 32-bit values into `values` (none for a count of 0 or less, five at most); `byte37`,
// `value38` and `byte42` from the bytes so numbered; `text` (kCmdInfoTextSize bytes) copied
// whole from byte 43 on; `two_bytes` the bytes 34 and 35 as they are, without a terminator.
// Errors: 20 for a reply that ends before byte 43; the transaction's result.
std::uint16_t cmd_ri5_record(std::uint16_t& number, std::uint8_t& byte37, std::uint32_t* values,
                             int count, std::uint32_t& value38, std::uint8_t& byte42, char* text,
                             std::uint8_t* two_bytes);

// Type 6: `first` and `second` from the reply's bytes 4 and 5; at most `size` - 1 characters
// of its text into `text`, always ended by a zero byte. A size of 0 writes no text.
// Errors: 20 for a reply that ends before byte 6; the transaction's result.
std::uint16_t cmd_ri6_record(char* text, std::size_t size, std::uint16_t& second,
                             std::uint16_t& first);

// Type 10: a list of texts for a local ".PBS" file: a first text (at most 39 characters), a
// file name (at most 21 characters), then any number of further texts. The file's lines are
// the texts in their order, the file name as received among them; an empty text that ends
// the reply is no line.
constexpr std::size_t kCmdPbsHeadLength = 39;
constexpr std::size_t kCmdPbsNameLength = 21;
constexpr char kCmdPbsExtension[] = ".PBS";
constexpr std::size_t kCmdPbsFileNameSize = kCmdPbsNameLength + sizeof kCmdPbsExtension;
constexpr std::size_t kCmdPbsMaxLines = kLinkBufferSize;

struct CmdPbsList {
    // The local file's name: the received name with everything from its first dot replaced
    // by ".PBS", or with ".PBS" appended.
    char file_name[kCmdPbsFileNameSize] = {};
    std::size_t line_count = 0;  // 0: the reply carried nothing, no file is written
    std::uint16_t line_at[kCmdPbsMaxLines] = {};  // where each line begins in `texts`
    char texts[kLinkBufferSize + 1] = {};         // the lines, each ended by a zero byte

    const char* line(std::size_t index) const { return texts + line_at[index]; }

    // After cmd_ri10_list refused the file name (33): the name as received; else empty.
    char refused_name[kLinkBufferSize + 1] = {};
};

// Asks for the type 10 list and checks it. The file name must be a bare name: one that is
// empty, longer than 21 characters, or holds "/", "\\", ":" or a control character could
// name a file elsewhere and is refused, and so is one that begins with a dot (its ".PBS" file
// would have no name of its own).
// Errors: 33 for such a name (it stands in list.refused_name, nothing else changes); 20 for
// a first text longer than 39 characters; the transaction's result.
std::uint16_t cmd_ri10_list(CmdPbsList& list);

// Writes a list that cmd_ri10_list gave into its ".PBS" file as cmd_ri10_pbs_file does; a list
// without lines writes nothing. Errors: 33 when the file cannot be created or written.
std::uint16_t cmd_ri10_write(const CmdPbsList& list);

// Asks for the type 10 list and writes it into its ".PBS" file in the working directory, one
// text a line (LF line ends); an existing file of that name is replaced. The file is written
// under a temporary name and takes its name only when it is complete, so a failure leaves
// neither a partial file nor a changed old one. A reply that carries nothing writes no file.
// Errors: those of cmd_ri10_list (nothing is written); 33 when the file cannot be created or
// written (a read-only file of that name, a full disk).
std::uint16_t cmd_ri10_pbs_file();
