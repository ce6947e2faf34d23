// SPDX-License-Identifier: Apache-2.0
// Receiving files from the control: the PC fetches a file with R_FL, or the control pushes one
// with C_FL; the control sends the contents as S_FL telegrams, each acknowledged with T_OK,
// and ends the file with T_FD. Text moves as lines that the control ends with a zero byte;
// binary moves the bytes as they are.
//
// A received file never destroys a user's file: it is written under a hidden name beside its
// target and takes its name only after the control's T_FD, once every byte is on the disk. A
// fetch that is refused, broken off or cut leaves the file that was there byte for byte as it
// was, and no partial file. The data of each S_FL are handed to the system before the next is
// asked for, so that a full disk is noticed while the control can still be told (T_BD 101).
//
// A fetch stores into the user's own files (loc_host_root()); a file the control pushes is
// stored in the served root (remote/served_root.h), so a name from the control can never reach
// a file outside the directories the serving program named.
//
// Long names are stored in their ".$$D" directories (local/long_names.h). The progress hook
// link_hook_file is called after each S_FL with the line count (text) or the telegram count
// (binary), the byte total and the telegram's data; ESC breaks the transfer off (T_BD 111).
//
// The fetch itself writes into a sink the caller opened (cmd_receive_into): a file under a
// temporary name, a pipe, standard output, memory. The caller sees how much came and decides
// what becomes of the data: the name-taking operations below are such callers, and put the
// file in place after T_FD.
//
// Thread rules: the thread that uses the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// How a received text file ends its lines.
enum class CmdLineEnds : std::uint8_t {
    Lf,    // "\n", the convention of this system (the start value)
    CrLf,  // "\r\n", for files that go on to DOS or Windows programs
};

// The line ends of received text files; set by the application, read by every text receive.
extern CmdLineEnds cmd_text_line_ends;

// Where the data of a received file go. The receive hands each S_FL's data over once it is
// taken (text with its zero bytes turned into the chosen line ends) and asks for the next S_FL
// only when write returned: a sink that must notice a full disk while the control can still
// be told hands the data to the system before it returns.
class CmdFileSink {
   public:
    virtual ~CmdFileSink() = default;
    // Stores `length` bytes (`length` may be 0). False when they could not be stored: the
    // series is then broken off with T_BD 101.
    virtual bool write(const std::uint8_t* data, std::size_t length) = 0;
};

// A sink that writes into a stream the caller opened (and closes): each write is flushed out
// of the stream's buffer before it returns.
class CmdStreamSink final : public CmdFileSink {
   public:
    explicit CmdStreamSink(std::FILE* stream) : stream_(stream) {}
    bool write(const std::uint8_t* data, std::size_t length) override;

   private:
    std::FILE* stream_;
};

// What a receive took, also when it ended early.
struct CmdReceived {
    std::uint32_t line_bytes = 0;    // data bytes of the S_FL telegrams (a text's zero bytes
                                     // counted)
    std::uint32_t stored_bytes = 0;  // bytes handed to the sink (a text's chosen line ends)
    std::uint32_t lines = 0;         // text lines ended by a zero byte (0 for binary)
    std::uint32_t telegrams = 0;     // S_FL telegrams taken
};

// Fetches the control's file `remote_name` with transfer type `type` into `sink`: text (type
// 0) sends the name as given, binary (1 or 2) upper-cases it unless cmd_options keeps its case.
// Returns 0 when the control ended the file with T_FD: every byte is in the sink, and what
// becomes of it is the caller's (nothing is committed or closed here). `received` (when
// given) is filled also on failure.
// Errors: 50 for a type other than 0, 1 or 2 and 31 for a remote name over 79 characters
// (nothing is sent); 101 when the sink refused data (T_BD 101 sent); 111 after ESC (T_BD
// 111); the control's refusal (T_ER or T_BD code, 255 for a text) or the link's error, as
// link_transact gives them (21 for another telegram than S_FL or T_FD); a failed T_BD's own
// send result. After an error the sink holds what came before it.
// `expected_size`: the binary file's size when the caller knows it (from the control's
// listing), else -1. With it a shorter piece that does not end the file is refused once, so
// that the control repeats it: such a piece lost bytes the block check cannot see.
std::uint16_t cmd_receive_into(const char* remote_name, std::uint16_t type, CmdFileSink& sink,
                               CmdReceived* received = nullptr, std::int64_t expected_size = -1);

// Fetches the control's file `remote_name` as text into the local file `local_name` (the
// remote name as given, case unchanged). An existing local file is replaced only when
// `overwrite` is not 0, and only once the new one is complete. A file the control ends at once
// with T_FD is stored empty.
// Returns 0 when the file is complete under its name.
// Errors: 31 for a remote name over 79 characters (nothing is sent: cut short it would name
// another file); 34 when the local file exists and `overwrite` is 0 (nothing is sent; also when
// one appears before the end, which then stays); 33 when the local file cannot be created
// (nothing is sent); 101 when writing fails (T_BD 101 while the series runs) or the finished
// file cannot be put in place; 111 after ESC (T_BD 111); the control's refusal (T_ER or T_BD
// code, 255 for a text) or the link's error, as link_transact gives them (21 for another
// telegram than S_FL or T_FD); a failed T_BD's own send result. On every error the local file
// is as it was before.
std::uint16_t cmd_receive_text_file(const char* remote_name, const char* local_name,
                                    std::uint16_t overwrite);

// Fetches `remote_name` with transfer type `type`: 0 is cmd_receive_text_file; 1 and 2 fetch
// the bytes as they are, the name upper-cased unless cmd_options keeps its case.
// Returns 0 when the file is complete.
// Errors: 50 for a type other than 0, 1 or 2 (before anything is looked at); otherwise those of
// cmd_receive_text_file.
std::uint16_t cmd_receive_file(const char* remote_name, const char* local_name,
                               std::uint16_t overwrite, std::uint16_t type);

// Takes the text file that the control pushes: called after the control's C_FL has been
// received and before anything else is sent. `local_name` (normally the C_FL's name) is looked
// up in the served root; the file there is replaced once the new one is complete. Acknowledges
// the C_FL with T_OK and stores the S_FL telegrams that follow.
// Returns 0 when the file is complete.
// Errors: 33 when the name is refused by the served root (outside it, a link, no served root,
// over 79 characters) or the file cannot be created (read-only, a directory): T_ER 33 is sent
// and nothing is touched; the T_ER send's own result when it failed; 101, 111 and the
// exchange's errors as for cmd_receive_text_file.
std::uint16_t cmd_accept_text_file(const char* local_name);
