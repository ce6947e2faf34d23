// SPDX-License-Identifier: Apache-2.0
#include "local/errors.h"

#include <cerrno>

#include "local/internal.h"
#include "platform/host_files.h"

namespace {

// Turns the host's errno values into LocError reasons and keeps the last number, per thread, so
// that a message can still name the host's own reason. loc_from_errno picks the reason from the
// number, while loc_failed takes the reason from its caller; both store the number. loc_error_text
// reads it back for HostError, so the text has to be fetched before another failure in the same
// thread replaces it.
thread_local int last_host_error = 0;

}  // namespace

const char* loc_error_text(LocError error) {
    switch (error) {
        case LocError::Ok:
            return "done";
        case LocError::NotFound:
            return "no such file or directory";
        case LocError::Exists:
            return "the target exists already";
        case LocError::ReadOnly:
            return "the file is read-only";
        case LocError::IsDirectory:
            return "a directory, not a file";
        case LocError::NotDirectory:
            return "not a directory";
        case LocError::NotEmpty:
            return "the directory is not empty";
        case LocError::InUse:
            return "the directory is a current directory or holds one";
        case LocError::TooLong:
            return "the path is too long";
        case LocError::BadName:
            return "the path names no file";
        case LocError::BadDrive:
            return "the drive is not served";
        case LocError::OutsideRoot:
            return "the path leaves the served directory";
        case LocError::Link:
            return "a symbolic link on the way";
        case LocError::SpecialFile:
            return "neither a file nor a directory";
        case LocError::Ambiguous:
            return "several files answer to the name";
        case LocError::ReadFailed:
            return "the file could not be read";
        case LocError::WriteFailed:
            return "the file could not be written";
        case LocError::NoMemory:
            return "not enough memory";
        case LocError::HostError:
            return plat_error_text(last_host_error);
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown error";
}

int loc_host_error() {
    return last_host_error;
}

// An error of 0 gives Ok and leaves the stored number alone, so a success does not erase the last
// failure.
LocError loc_from_errno(int error) {
    if (error == 0) return LocError::Ok;
    // Stored before the mapping, so loc_host_error has the number for the specific reasons too.
    last_host_error = error;
    switch (error) {
        case ENOENT:
            return LocError::NotFound;
        case EEXIST:
            return LocError::Exists;
        case ENOTEMPTY:
            return LocError::NotEmpty;
        case EISDIR:
            return LocError::IsDirectory;
        case ENOTDIR:
            return LocError::NotDirectory;
        case ELOOP:
            return LocError::Link;
        case ENXIO:
            return LocError::SpecialFile;
        case ENOMEM:
            return LocError::NoMemory;
        case ENAMETOOLONG:
            return LocError::TooLong;
        // A full disk, a used-up quota and a file size limit all count as a failed write.
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return LocError::WriteFailed;
        default:
            return LocError::HostError;
    }
}

// For a caller that knows the reason better than the number tells it: EIO while finishing a file
// is reported as WriteFailed, where loc_from_errno would give HostError.
LocError loc_failed(LocError error, int host_error) {
    last_host_error = host_error;
    return error;
}
