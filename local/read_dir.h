// SPDX-License-Identifier: Apache-2.0
// Reading a local directory into the local list (local/dir_list.h), so that it can be shown or
// served to the control in the same form as the control's own listings; and the two small
// descriptions of the PC side: a drive's free space and the attribute tables.
//
// Thread rules: the local list and the tables are process state for one thread; a root is used
// from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "local/errors.h"
#include "local/root.h"

// What loc_read_dir found.
struct LocDirSummary {
    std::uint32_t count = 0;    // entries listed, ".." included
    std::uint32_t total = 0;    // the listed files' sizes added up (at most the 32-bit maximum)
    std::uint32_t skipped = 0;  // matching entries that cannot be listed (see below)
};

// Inserts the entries of a directory that match `pattern` into the local list (release it
// first for a fresh listing); `by_ext` is handed to loc_dir_insert. The pattern is a DOS path:
// its directory part (up to its last "\" or "/") names the directory, looked up in `root`
// (the current directory when there is none); its last part is matched with loc_wild_match
// ("*.*" when it is empty).
//
// Listed: ".." first unless the directory is a drive's top (or the host's "/"); directories
// (size 0, attributes 16); files with size, DOS date and time and the read-only attribute.
// Files stored under long names are listed under their whole names (the ".$$D" directory's
// stem and the name inside, matched by the name inside), the ".$$D" directories themselves
// not. Not listed: names that begin with a dot (nor counted); and, counted in `skipped`,
// symbolic links, FIFOs, devices and sockets, directories inside a ".$$D" directory, and
// names longer than 20 characters (never cut, as a cut name names another file). The process's
// current directory is never changed.
//
// Errors: those of the lookup (local/root.h), NotDirectory, NoMemory (an entry could not be
// inserted; `out` counts those inserted before), HostError (a directory could not be read).
LocError loc_read_dir(LocRoot& root, const char* pattern, bool by_ext, LocDirSummary& out);

// The free bytes of a drive: 0 the current drive, 1 drive A:, 2 drive B: and so on. The host
// root has no drives: 0 is the file system of the working directory. Above 4 GiB the 32-bit
// maximum. Errors: a drive that is not served, or whose space cannot be read, gives 0.
std::uint32_t loc_disk_free(LocRoot& root, int drive);

// The attribute-name table (32 slots of 4 bytes, each a NUL-padded name) and the description
// block of the local file system, in the form of the control's drive information.
constexpr std::size_t kLocAttrNameSlots = 32;
constexpr std::size_t kLocAttrNameSize = 4;
constexpr std::size_t kLocDirInfoSize = 32;
extern char dir_attr_names[kLocAttrNameSlots][kLocAttrNameSize];
extern std::uint8_t dir_info[kLocDirInfoSize];

// Fills dir_attr_names and dir_info. Errors: none.
void loc_dir_info_init();
