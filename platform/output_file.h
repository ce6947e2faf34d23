// SPDX-License-Identifier: Apache-2.0
// A file written under a temporary name beside its target and renamed onto the target only
// when it is complete and on the disk: a failure never leaves a partial file behind and never
// destroys the file that was there. Every file of the system that must appear whole (the local
// helpers' new files and copies, the screen-dump images) is written through this one class.
//
// The temporary file is created new in the target's directory (never opened through an
// existing name or a symbolic link), hidden (its name begins with a dot), with the permissions
// that the umask leaves of rw-rw-rw-. It is removed again on every failure, when it is
// discarded or dropped, and when the program ends on a signal or exits while it is open
// (restore.h). The directory is held open by a handle, so a rename of a directory on the way
// while the file is written does not move where it is put.
//
// Not thread-safe; one object per file being written. It does not move: the signal-time
// removal holds its address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/host_files.h"

class PlatOutputFile {
   public:
    PlatOutputFile() = default;
    ~PlatOutputFile();  // discards a file that was not committed
    PlatOutputFile(const PlatOutputFile&) = delete;
    PlatOutputFile& operator=(const PlatOutputFile&) = delete;

    // Creates the temporary file beside `target`, a host path. Returns 0, or the OS error
    // number: ENOENT for a missing directory, EISDIR for an empty path or one that ends with
    // "/", EACCES, ENOMEM, ...; a file already open is discarded first.
    int create(const std::string& target);

    // Creates the temporary file in `dir` for the entry `name` of it (no separators), taking
    // over the handle. Returns 0, or the OS error number (EACCES, ENOSPC, ENOMEM, EEXIST when
    // no free temporary name was found, ...); a file already open is discarded first.
    int create_in(PlatDir dir, const std::string& name);

    // The stream to write into, buffered; null when no file is open. Its failures are found
    // by finish_data (and commit).
    std::FILE* stream() const { return stream_; }

    // Appends bytes. Returns false when the file is not open or a write failed now or before;
    // the first OS error number is kept in error().
    bool write(const std::uint8_t* data, std::size_t count);

    // Writes out the buffer, puts the data on the disk and closes the file under its temporary
    // name. Returns 0, or the OS error number of the first failure (of an earlier write, too:
    // ENOSPC, EFBIG, EIO, ...); on failure the temporary file is removed.
    int finish_data();

    // Renames the finished file onto its target: replacing a file of that name, or with
    // `replace` false only when there is none (EEXIST otherwise). Returns 0 or the OS error
    // number; on failure the temporary file is removed and the target is untouched. EBADF
    // when no data were finished.
    int put_in_place(bool replace = true);

    // finish_data, then put_in_place. Returns 0 or the OS error number of the first failure.
    int commit(bool replace = true);

    // Closes and removes the temporary file; nothing happens to the target.
    void discard();

    bool is_open() const { return stream_ != nullptr; }
    int error() const { return error_; }

   private:
    // The restorer: removes the temporary file of the object at `self`.
    static void remove_at_exit(void* self);
    void forget_temporary();
    void remove_temporary();

    std::FILE* stream_ = nullptr;
    bool finished_ = false;  // the data are on the disk, the file closed, not yet renamed
    int error_ = 0;
    int restore_slot_ = -1;
    PlatDir dir_;
    std::string target_;     // the name in dir_
    std::string temporary_;  // the temporary name in dir_
};
