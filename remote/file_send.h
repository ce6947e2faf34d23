// SPDX-License-Identifier: Apache-2.0
// Sending files to the control: the PC announces the control's target file with C_FL, and
// after the control's T_OK sends the contents as S_FL telegrams, each acknowledged with T_OK,
// and closes the series with T_FD. The two block senders are also the PC's answer when the
// control asks for a file with R_FL: their first S_FL answers the request.
//
// Text is sent line by line, each line end turned into a zero byte. The local file may end its
// lines with LF or CR LF (the CR is dropped before the limit of 251 characters a telegram
// applies), and a Ctrl-Z ends the text. A line longer than 251 characters goes out in parts,
// the last with the zero byte. Unpacked, each S_FL carries one line (or part); packed, lines
// fill it while the next one is shorter than the room left. Lines are packed when
// cmd_packs_lines() says so: by default whenever cmd_options is not 0. Binary
// files go out in pieces of 252 bytes.
//
// A local file that cannot be read to its end breaks the series off with T_BD 111 instead of
// ending it with T_FD, so the control never stores a truncated file as complete. The local
// file is only read.
//
// The announcing operations send the user's own files (loc_host_root()); the block senders,
// called to answer the control, look the name up in the served root (remote/served_root.h), so
// the control can never ask for a file outside the directories the serving program named.
//
// The progress hook link_hook_file is called after each S_FL with the line count (text) or
// the telegram count (binary), the byte total and the telegram's data; ESC breaks the transfer
// off with T_BD 111, and the control drops the file.
//
// The sending itself reads a stream the caller opened (cmd_send_from): a file, a pipe,
// standard input. The name-taking operations below open the file by its DOS name and hand it on.
//
// Thread rules: the thread that uses the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What a send put on the line, also when it ended early.
struct CmdSent {
    std::uint32_t line_bytes = 0;  // data bytes of the S_FL telegrams acknowledged (a text's
                                   // zero bytes counted)
    std::uint32_t lines = 0;       // text lines ended (the zero bytes sent; 0 for binary)
    std::uint32_t telegrams = 0;   // S_FL telegrams acknowledged
};

// Announces `remote_name` (upper-cased unless cmd_options keeps its case) with C_FL and
// transfer type `type`, then sends what `stream` gives until its end: text (type 0) line by
// line, binary (1 or 2) as it is. The stream is the caller's: it is only read, never closed.
// Returns 0 when the control has the whole file (T_FD sent). `sent` (when given) is filled also
// on failure.
// Errors: 50 for a type other than 0, 1 or 2, 31 for a remote name over 79 characters and 45
// for a null stream (nothing is sent); the control's refusal of the C_FL or of an S_FL (its
// code, 255 for a text) or the link's error, as link_transact gives them; 45 when reading the
// stream failed (T_BD 111 is sent, or that send's own result); 111 after ESC (T_BD 111, or that
// send's own result).
std::uint16_t cmd_send_from(std::FILE* stream, const char* remote_name, std::uint16_t type,
                            CmdSent* sent = nullptr);

// Binary pieces for a send tried again on a noisy line: a quarter of the usual 252 bytes. A
// shorter block is lost less often, and two equal bytes lost in one (which the block check
// cannot see) are rarer by the same share; the control takes pieces of 1 to 252 bytes.
constexpr std::size_t kCmdRetryPieceSize = 63;

// The same with binary pieces of `piece_size` bytes (1 to 252; beyond, the nearer bound) in
// place of 252. A text goes line by line as above. Errors: as above.
std::uint16_t cmd_send_from(std::FILE* stream, const char* remote_name, std::uint16_t type,
                            CmdSent* sent, std::size_t piece_size);

// Sends the local text file `local_name` to the control as `remote_name` (upper-cased unless
// cmd_options keeps its case). Returns 0 when the control has the whole file (T_FD sent).
// Errors: 32 when the local file does not exist, 31 for a remote name over 79 characters
// (nothing is sent: cut short it would name another file); the control's refusal of the C_FL
// or of an S_FL (its code, 255 for a text) or the link's error, as link_transact gives them;
// those of cmd_send_text_blocks after the announcement.
std::uint16_t cmd_send_text_file(const char* local_name, const char* remote_name);

// Sends `local_name` with transfer type `type`: 0 is cmd_send_text_file; 1 and 2 send the
// bytes as they are, the type carried in the C_FL.
// Errors: 50 for a type other than 0, 1 or 2 (nothing is sent); otherwise as
// cmd_send_text_file, with those of cmd_send_binary_blocks.
std::uint16_t cmd_send_file(const char* local_name, const char* remote_name, std::uint16_t type);

// Sends the text of `local_name`, a name the control gave, from the served root as S_FL
// telegrams and closes them with T_FD (the answer to the control's R_FL, or the contents after
// an announcement). Returns the T_FD send's result: 0 when the control has the whole file.
// Errors: 32 when the name is refused by the served root (outside it, a link, no served root,
// over 79 characters) or the file cannot be opened: T_ER 32 is sent, or that send's own result
// when it failed; 45 when reading the file failed (T_BD 111 is sent, or that send's own result);
// 111 after ESC (T_BD 111, or that send's own result); the control's refusal of an S_FL or
// the link's error, as link_transact gives them (nothing more is sent).
std::uint16_t cmd_send_text_blocks(const char* local_name);

// Sends the bytes of `local_name` from the served root in S_FL telegrams of 252 bytes (the
// last one shorter), then T_FD. `type` must be 1 or 2.
// Returns the T_FD send's result: 0 when the control has the whole file.
// Errors: 50 for another type (nothing is sent); otherwise those of cmd_send_text_blocks.
std::uint16_t cmd_send_binary_blocks(const char* local_name, std::uint16_t type);
