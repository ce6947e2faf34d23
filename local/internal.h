// SPDX-License-Identifier: Apache-2.0
// What the files of local/ share among themselves; not for callers outside local/.
#pragma once

#include <cstdint>
#include <string>

#include "local/dir_list.h"
#include "local/errors.h"
#include "local/root.h"
#include "platform/dos_time.h"
#include "platform/host_files.h"

// The helpers' view of a root.
struct LocRootAccess {
    static bool& host(LocRoot& root) { return root.host_; }
    static bool is_host(const LocRoot& root) { return root.host_; }
    static int& current(LocRoot& root) { return root.current_; }
    static int current(const LocRoot& root) { return root.current_; }
    static PlatDir& top(LocRoot& root, int drive) { return root.drives_[drive].top; }
    static bool served(const LocRoot& root, int drive) { return root.drives_[drive].top.is_open(); }
    static std::string& dir(LocRoot& root, int drive) { return root.drives_[drive].dir; }
    static const std::string& dir(const LocRoot& root, int drive) {
        return root.drives_[drive].dir;
    }
};

// A DOS path looked up in a root: the directory that holds the entry, the entry's host name
// and what it is. The entry itself may be missing (a file about to be created).
struct LocPlace {
    PlatDir dir;          // the directory that holds the entry
    std::string name;     // the entry as the host spells it; empty: `dir` itself
    std::string path;     // the names from the start of the lookup to the entry, joined by "\"
    PlatFileInfo info;    // kind Missing when the entry does not exist
    bool follow = false;  // links at the entry are followed (the host root only)
    bool top = false;     // the place is a drive's top directory (or the host's "/")
    bool directory_only = false;  // the path ends with a separator: it names a directory
    int drive = -1;               // the served drive, 0 for A: (-1 in the host root)
};

// True when `place`, a directory of a served root, is the current directory of its drive or
// one of the directories above it: removing or renaming it would leave the drive in a directory
// that no longer exists, which DOS refuses. Errors: none.
bool loc_holds_current_dir(const LocRoot& root, const LocPlace& place);

// Looks `dos_path` up in `root` (the rules are in local/root.h). The directories on the way
// must exist; the final name need not. A final name that is a link (served roots) or a special
// file gives an error, as does a path with a final separator whose entry is a file.
// Errors: BadName, TooLong, BadDrive, OutsideRoot, NotFound, NotDirectory, Link, SpecialFile,
// Ambiguous, HostError.
LocError loc_resolve(LocRoot& root, const char* dos_path, LocPlace& out);

// Opens the directory that a place names (taking over its handle when the place is the
// directory itself). Errors: NotFound, NotDirectory, HostError.
LocError loc_open_place_dir(LocPlace& place, PlatDir& out);

// The LocError of a host errno (Ok for 0); the errno is kept for loc_host_error().
LocError loc_from_errno(int error);

// Gives `error`, keeping `host_error` for loc_host_error().
LocError loc_failed(LocError error, int host_error);

// The DOS words of a host modification time: 0 stays unknown, earlier than 1970 counts as
// the earliest DOS time, later than 2106 as the latest 32-bit time.
PlatDosStamp loc_dos_stamp(std::int64_t modified);

// The listing record of an entry named `name`: size (saturated at 32 bits; 0 for directories),
// DOS date and time, and the attributes read-only and directory. False when the name does not
// fit the record's 20 characters.
bool loc_describe(const PlatFileInfo& info, const std::string& name, DirRecord& out);
