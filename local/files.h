// SPDX-License-Identifier: Apache-2.0
// Operations on local files by DOS path, long names included: a caller uses a file's whole
// name everywhere, and a long name's ".$$D" directory (see local/long_names.h) is made, used
// and removed here. Every path is looked up in a LocRoot (see local/root.h): the user's own
// files (loc_host_root()) or the drives a serving program serves to the control.
//
// As DOS does, whatever the process's privileges: a read-only file (owner-write permission
// clear) is not deleted, written or replaced; a rename or copy never replaces an existing
// target. A path whose stored form does not fit 79 characters is refused (TooLong), never cut.
// Only regular files and directories are used: FIFOs, devices and sockets are refused.
//
// Results are LocError (Ok, or the reason) unless a function says otherwise. "The lookup's
// errors" are those of finding a path in its root (local/root.h): BadName, TooLong, BadDrive,
// OutsideRoot, NotFound or NotDirectory (a directory on the way), Link, SpecialFile, Ambiguous,
// HostError.
//
// Thread rules: those of the root (local/root.h); streams and LocNewFile belong to the caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "local/dir_list.h"
#include "local/errors.h"
#include "local/root.h"
#include "platform/host_files.h"
#include "platform/output_file.h"

// Creates the directory named by `path` up to its last "\" or "/" (one level; a stored long
// name's ".$$D" directory, for example). Errors: Exists when it is there already (callers that
// only want it to exist ignore that), BadName when the path has no separator, the lookup's
// errors, HostError.
LocError loc_make_parent_dir(LocRoot& root, const char* path);

// Removes the ".$$D" directory that holds the stored long name `stored_path` when it is empty;
// a failure is not reported. Nothing happens when the directory is no long-name directory.
// Errors: none (a directory that cannot be removed stays).
void loc_remove_long_dir(LocRoot& root, const char* stored_path);

// Deletes a file; a long name's ".$$D" directory goes too when it is left empty.
// Errors: NotFound, IsDirectory, ReadOnly, TooLong, the lookup's errors, HostError.
LocError loc_delete(LocRoot& root, const char* path);

// Renames a file or directory within one file system; the file keeps its contents, date and
// permissions. A long new name gets its ".$$D" directory, which is removed again when the
// rename fails; an old long name's emptied ".$$D" directory is removed.
// Errors: NotFound (the old name), Exists (the new one), NotDirectory (a file to a name with a
// final separator), BadName (a drive's top), InUse (a served directory that is its drive's
// current directory or holds it), TooLong, the lookup's errors, HostError (EXDEV: another file
// system).
LocError loc_rename(LocRoot& root, const char* old_path, const char* new_path);

// loc_copy_file's and loc_copy's results.
constexpr int kLocCopyDone = 0;
constexpr int kLocCopyCannotOpen = 1;    // the source or the target cannot be opened or named
constexpr int kLocCopyTargetExists = 2;  // the target exists and may be written
constexpr int kLocCopyWriteFailed = 3;   // writing the target failed
constexpr int kLocCopyNoBuffer = 4;      // no copy buffer could be had
constexpr int kLocCopyReadFailed = 5;    // reading the source failed

// Copies the file `source` to the new file `target`, both paths as stored (no long-name
// mapping). The copy is written beside the target under a hidden name and appears under its
// name only when complete: a failure leaves no partial file. An existing target is never
// touched (read-only: kLocCopyCannotOpen). Returns kLocCopyDone. Errors: one of the results
// above; a path that cannot be looked up gives kLocCopyCannotOpen.
int loc_copy_file(LocRoot& root, const char* source, const char* target);

// loc_copy_file on the stored forms of both names; a long target gets its ".$$D" directory,
// removed again when the copy fails. Returns kLocCopyDone. Errors: loc_copy_file's
// (kLocCopyCannotOpen also for a path that cannot be looked up or does not fit).
int loc_copy(LocRoot& root, const char* source, const char* target);

// loc_access's modes.
constexpr int kLocAccessExists = 0;
constexpr int kLocAccessWrite = 2;

// Tests a file or directory: mode 0 whether it exists, 2 whether it may also be written (its
// read-only attribute is clear); the mode's other bits are not looked at.
// Errors: NotFound, ReadOnly (mode 2), TooLong, the lookup's errors.
LocError loc_access(LocRoot& root, const char* path, int mode);

// loc_chmod's and loc_open's permission flags.
constexpr unsigned kLocPermitRead = 0x100;
constexpr unsigned kLocPermitWrite = 0x80;

// Sets the read-only attribute of a file: with kLocPermitWrite in `permission` it is cleared,
// without it set. Directories are left alone (IsDirectory).
// Errors: NotFound, IsDirectory, TooLong, the lookup's errors, HostError (EPERM: not the
// owner).
LocError loc_chmod(LocRoot& root, const char* path, unsigned permission);

// Opens a file as a stream with a mode text: "r", "w" or "a", optionally "+"; "b" and "t"
// are the same here (text is read with loc_text_reader). Only the writing modes make a long
// name's ".$$D" directory (removed again when the open fails). "w" empties an existing file:
// a caller that must not lose it on a failure writes through loc_new_file_open instead.
// Returns the stream, or null with the reason in `why` (when given): BadName (a mode text
// that is none of these), NotFound, IsDirectory, ReadOnly, TooLong, the lookup's errors,
// HostError.
std::FILE* loc_fopen(LocRoot& root, const char* path, const char* mode, LocError* why = nullptr);

// loc_open's flags: one access mode, then any of the others.
constexpr unsigned kLocOpenRead = 0x0000;
constexpr unsigned kLocOpenWrite = 0x0001;
constexpr unsigned kLocOpenReadWrite = 0x0002;
constexpr unsigned kLocOpenAccessMask = 0x0003;
constexpr unsigned kLocOpenCreate = 0x0100;
constexpr unsigned kLocOpenTruncate = 0x0200;
constexpr unsigned kLocOpenExclusive = 0x0400;  // with create: the file must not exist
constexpr unsigned kLocOpenAppend = 0x0800;

// Opens a file by flags. A file it creates is read-only unless `permission` holds
// kLocPermitWrite. Only kLocOpenCreate makes a long name's ".$$D" directory. The handle is a
// stream, since nothing above the host layer works on the host's descriptors.
// Returns the stream, or null with the reason in `why`: BadName (an access mode of 3),
// NotFound, Exists (exclusive), IsDirectory, ReadOnly, TooLong, the lookup's errors,
// HostError.
std::FILE* loc_open(LocRoot& root, const char* path, unsigned flags, unsigned permission,
                    LocError* why = nullptr);

// Creates a directory (no long-name mapping: directory names are kept as they are).
// Errors: Exists, the lookup's errors, HostError.
LocError loc_make_dir(LocRoot& root, const char* path);

// Removes an empty directory (no long-name mapping). A drive's top directory is never
// removed (BadName), nor, as DOS refuses it, a served drive's current directory or one above
// it (InUse). Errors: NotFound, NotDirectory, NotEmpty, BadName, InUse, the lookup's errors,
// HostError.
LocError loc_remove_dir(LocRoot& root, const char* path);

// Describes one file or directory as a directory listing shows it: the final name (a long
// name's whole name), its size (0 for directories; above 4 GiB the 32-bit maximum), local DOS
// date and time, and the DOS attributes read-only and directory.
// Errors: NotFound, BadName (a drive's top directory), TooLong (a name over 20 characters),
// the lookup's errors.
LocError loc_file_info(LocRoot& root, const char* path, DirRecord& out);

// A file being written under a hidden name beside its target, so that a failure never leaves a
// partial file and never destroys the file that was there; the hidden file is removed also
// when the program ends on a signal while it is written (platform/output_file.h). Move-only;
// owned by the caller, who ends it with loc_new_file_commit or loc_new_file_discard.
struct LocNewFile {
    std::FILE* stream = nullptr;           // write here; commit or discard closes it
    std::unique_ptr<PlatOutputFile> file;  // the hidden file and where it goes
    PlatDir long_parent;                   // for a long name: the directory of its ".$$D" one
    std::string long_dir;                  // for a long name: that ".$$D" directory's name
    bool replace = false;
};

// Starts writing the file `path` (a long name is stored as such). With `replace` false an
// existing file stays and gives Exists; with it true an existing writable file is replaced at
// the commit. Errors: Exists, ReadOnly, IsDirectory (also for a name with a final separator),
// TooLong, the lookup's errors, HostError.
LocError loc_new_file_open(LocRoot& root, const char* path, bool replace, LocNewFile& out);

// Finishes the file: flushes it to the disk and puts it in place. On any failure the written
// data is removed and the old file (if any) stays.
// Errors: WriteFailed (the data could not be written), Exists (a file of the name appeared
// meanwhile, without `replace`), BadName (the file was ended already), HostError.
LocError loc_new_file_commit(LocNewFile& file);

// Drops the file being written; the old file (if any) stays. Safe to call on an ended one.
// Errors: none.
void loc_new_file_discard(LocNewFile& file);
