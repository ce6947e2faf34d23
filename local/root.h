// SPDX-License-Identifier: Apache-2.0
// Where the local file helpers look up a DOS path. Every helper in local/ takes a LocRoot:
//
// - loc_host_root(): the user's own files, named as a user of this PC names them: relative to
//   the working directory or absolute, symbolic links followed, ".." allowed. No drives.
// - A served root: the files the PC serves to the control. The serving program names a host
//   directory for each drive it serves (loc_root_serve); every path the control sends is
//   looked up inside them and can never leave them. Refused, with nothing touched:
//   ".." above a drive's top directory, a drive that is not served, any symbolic link on the
//   way (also at the final name), anything but a regular file or a directory, a path longer
//   than 79 characters. A path that begins with "\" or "/" starts at the drive's top
//   directory, never at the host's root. Each drive has a current directory of its own, kept
//   here (the process's working directory is never changed), and one drive is current.
//
// In both, a DOS path may use "\" or "/"; "." is skipped and ".." takes away the name before
// it. Each name is matched without regard to case (the exact name first; several entries that
// differ only in case are refused as ambiguous); a name that does not exist is created as
// given.
//
// Thread rules: a root is used from one thread at a time; the host root belongs to the thread
// that serves the user. Not copyable: it owns the handles of its drives' directories.
#pragma once

#include <cstddef>
#include <string>

#include "local/errors.h"
#include "platform/host_files.h"

constexpr int kLocDriveCount = 26;  // A: to Z:

class LocRoot {
   public:
    LocRoot() = default;
    LocRoot(const LocRoot&) = delete;
    LocRoot& operator=(const LocRoot&) = delete;

   private:
    friend struct LocRootAccess;  // the helpers of local/

    struct Drive {
        PlatDir top;      // the host directory that stands for the drive's "\"
        std::string dir;  // its current directory below the top: host names joined by "\"
    };

    bool host_ = false;  // the host's own files rather than served drives
    Drive drives_[kLocDriveCount];
    int current_ = -1;  // the current drive, 0 for A:; -1 while none is served
};

// The root of the user's own files: one for the process. Errors: none.
LocRoot& loc_host_root();

// Serves the host directory `host_dir` (its path as the serving program names it; symbolic
// links in it are followed) as `drive` ('A' to 'Z', either case), with "\" as its current
// directory. The first drive served becomes the current drive; serving a drive again replaces
// it. Errors: BadDrive (not a letter, or the host root), NotFound, NotDirectory, HostError.
LocError loc_root_serve(LocRoot& root, char drive, const char* host_dir);

// Makes `drive` the current drive. Errors: BadDrive (not served, or the host root).
LocError loc_root_change_drive(LocRoot& root, char drive);

// Changes the current directory of the drive that the path names (the current drive when it
// names none), as DOS's CD does; the current drive stays. The whole directory, with drive, must
// fit 79 characters. Errors: those of the lookup (see the top of this file), NotFound,
// NotDirectory, TooLong; BadDrive for the host root.
LocError loc_root_change_dir(LocRoot& root, const char* dos_path);

// Writes the current drive and directory, for example "C:\NC" or "C:\", into `out` (room for
// `capacity` bytes with the terminating zero). Errors: BadDrive (none served, or the host
// root), TooLong (`out` is left empty).
LocError loc_root_current_dir(const LocRoot& root, char* out, std::size_t capacity);
