// SPDX-License-Identifier: Apache-2.0
// Why a local file helper refused or failed. Each caller turns these into the result code that
// its own request or command defines (for example "File does not exist" for kLocNotFound); the
// texts are for a user's messages.
#pragma once

#include <cstdint>

enum class LocError : std::uint8_t {
    Ok = 0,
    NotFound,      // the file, or a directory on the way, does not exist
    Exists,        // the target exists already
    ReadOnly,      // the file is read-only (its owner-write permission is clear)
    IsDirectory,   // a file was wanted
    NotDirectory,  // a directory was wanted
    NotEmpty,      // the directory still holds entries
    InUse,         // the directory is a drive's current directory, or holds one
    TooLong,       // the path, or its long-name form, does not fit 79 characters
    BadName,       // the path names nothing usable (empty, or only a drive or a root)
    BadDrive,      // a drive that is not served, or a drive letter where none is served
    OutsideRoot,   // ".." above the root, or an absolute host path in a served root
    Link,          // a symbolic link on the way (a served root follows none)
    SpecialFile,   // a FIFO, device or socket: neither a regular file nor a directory
    Ambiguous,     // several entries differ from the name only in case
    ReadFailed,    // reading a file failed
    WriteFailed,   // writing or closing a file failed (disk full, for example)
    NoMemory,      // no memory for a buffer or an entry
    HostError,     // another refusal of the host; see loc_host_error()
};

// The text of a reason, for example "no such file or directory"; for HostError the host's
// text of loc_host_error(). Never null. Errors: none.
const char* loc_error_text(LocError error);

// The errno of the host call behind the most recent failure of a local helper in this thread
// that came from the host (0 when none has), so that a message can name the host's reason.
// Errors: none.
int loc_host_error();
