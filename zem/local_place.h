// SPDX-License-Identifier: Apache-2.0
// The user's own files as zem names them: Linux paths of any length, each name as it stands,
// opened by zem itself (zem/local_file.h) and handed to the library's transfers as a sink or a
// stream, so the DOS disk's rules of the library's own local files (79 characters, ".$$D"
// directories) never apply to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "remote/file_transfer.h"

// The working directory for the life of the object (no transfer uses it any more): `directory` (""
// leaves it), and the one before it again at the end.
class ZemWorkingDirectory {
   public:
    explicit ZemWorkingDirectory(const std::string& directory);
    ~ZemWorkingDirectory();
    ZemWorkingDirectory(const ZemWorkingDirectory&) = delete;
    ZemWorkingDirectory& operator=(const ZemWorkingDirectory&) = delete;

    // False when the directory could not be entered.
    bool entered() const { return entered_; }

   private:
    std::string previous_;
    bool entered_ = false;
};

// Fetches the control's file `remote` with transfer `type` into the local file `target`, by
// its name as given (zem/local_file.h: a regular file appears only when complete; "-", a FIFO
// or a device is written through). An existing regular `target` is replaced only when
// `replace` is set, and then only by the complete new file. `bytes` (when given) gets the
// number of bytes stored, also on failure. Returns 0.
// Errors: 34 when `target` exists and `replace` is not set (also when it appeared during the
// fetch; it stays); 100 when `target` cannot be opened or created; 101 when writing fails or
// the complete file cannot be put in place; those of cmd_receive_into. On every error a
// regular local file is as it was.
std::uint16_t zem_fetch_file(const std::string& remote, const std::string& target, bool replace,
                             std::uint16_t type, std::uint64_t* bytes = nullptr);

// Sends the local file `local` ("-" for standard input) to the control as `remote` with
// transfer `type`, a binary one in pieces of `piece_size` bytes. Returns 0.
// Errors: 32 when the local file cannot be opened (or is no regular file); those of
// cmd_send_from.
std::uint16_t zem_send_file(const std::string& local, const std::string& remote, std::uint16_t type,
                            std::size_t piece_size = kCmdFileDataSize);

// The name of the control's file after its drive and directories ("CYCLE.SYS" for
// "PLC:\SUB\CYCLE.SYS"); empty for a name that ends with one of them.
std::string zem_remote_base_name(const std::string& remote);

// True when the local `path` exists in any form (a file, a directory, a link, even a broken
// one).
bool zem_local_exists(const std::string& path);
bool zem_local_is_directory(const std::string& path);
