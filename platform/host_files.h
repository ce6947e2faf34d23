// SPDX-License-Identifier: Apache-2.0
// Files and directories of the host, reached through open directory handles: every name given
// here is one entry of a directory already held (no separators), so that what a name means
// cannot change between looking at it and using it. The local file helpers build DOS paths,
// served roots and long names on top of these.
//
// Results: 0, or the errno of the call that failed (ENOENT, EEXIST, EACCES, ...), so that the
// caller keeps the host's reason. Names are NUL-terminated byte strings.
//
// Thread rules: a PlatDir may be used from one thread at a time; the functions keep no state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a directory entry is. Link stands for a symbolic link that was not followed.
enum class PlatKind : std::uint8_t { Missing, File, Directory, Link, Other };

struct PlatFileInfo {
    PlatKind kind = PlatKind::Missing;
    std::uint64_t size = 0;     // bytes, for files
    std::int64_t modified = 0;  // seconds since 1970-01-01 00:00 UTC
    bool owner_write = false;   // the owner may write: the DOS read-only attribute is clear
};

// An open directory of the host. Move-only; closes its handle when destroyed.
class PlatDir {
   public:
    PlatDir() = default;
    ~PlatDir();
    PlatDir(PlatDir&& other) noexcept;
    PlatDir& operator=(PlatDir&& other) noexcept;
    PlatDir(const PlatDir&) = delete;
    PlatDir& operator=(const PlatDir&) = delete;

    bool is_open() const { return handle_ >= 0; }

    // The host handle; for the platform layer only.
    int handle() const { return handle_; }
    void adopt(int handle);

   private:
    int handle_ = -1;
};

// Opens the directory at a host path (absolute, or relative to the working directory),
// following symbolic links. Errors: ENOENT, ENOTDIR, EACCES, ENAMETOOLONG, ...
int plat_dir_open(const char* host_path, PlatDir& out);

// Opens a second handle on the same directory. Errors: EMFILE, ENFILE.
int plat_dir_copy(const PlatDir& dir, PlatDir& out);

// Opens the subdirectory `name` of `dir` (".." is the parent). With `follow` false a symbolic
// link is refused (ELOOP) rather than followed. Errors: ENOENT, ENOTDIR, ELOOP, EACCES, ...
int plat_dir_open_at(const PlatDir& dir, const char* name, bool follow, PlatDir& out);

// What `name` in `dir` is; an empty name describes `dir` itself. With `follow` false a
// symbolic link is reported as PlatKind::Link. A missing entry is not an error: its kind is
// Missing. Errors: EACCES, ENOTDIR, ...
int plat_file_info_at(const PlatDir& dir, const char* name, bool follow, PlatFileInfo& out);

// The names in `dir`, without "." and "..", in the host's order. Errors: EACCES, ENOMEM, ...
int plat_dir_names(const PlatDir& dir, std::vector<std::string>& out);

// How plat_open_at opens a file.
struct PlatOpenMode {
    bool read = false;
    bool write = false;
    bool append = false;     // every write goes to the end
    bool create = false;     // create the file when it is missing
    bool exclusive = false;  // with create: fail with EEXIST when it exists
    bool truncate = false;   // empty an existing file
    bool read_only = false;  // a file this call creates gets no write permission
};

// Opens the regular file `name` in `dir` as a buffered stream. With `follow` false a symbolic
// link is refused (ELOOP). Anything but a regular file is refused (EISDIR for a directory,
// ENXIO for a FIFO, device or socket) without blocking on it. A file is created with the
// permissions 0666 (0444 with read_only) less the process's umask.
// Errors: ENOENT, EEXIST, EACCES, ELOOP, EISDIR, ENXIO, ENOSPC, ...
std::FILE* plat_open_at(const PlatDir& dir, const char* name, const PlatOpenMode& mode, bool follow,
                        int& error);

// Removes the file (or link) `name` from `dir`. Errors: ENOENT, EISDIR, EACCES, EBUSY, ...
int plat_unlink_at(const PlatDir& dir, const char* name);

// Creates the directory `name` in `dir` (permissions 0777 less the umask).
// Errors: EEXIST, ENOENT, EACCES, ENOSPC, ...
int plat_mkdir_at(const PlatDir& dir, const char* name);

// Removes the empty directory `name` from `dir`. Errors: ENOENT, ENOTEMPTY, ENOTDIR, EBUSY, ...
int plat_rmdir_at(const PlatDir& dir, const char* name);

// Renames `from` in `from_dir` to `to` in `to_dir`. Never replaces: an existing target gives
// EEXIST and nothing changes. Where the file system cannot rename without replacing, a file
// is linked under the new name and then unlinked under the old one.
// Errors: EEXIST, ENOENT, EXDEV (another file system), EACCES, ...
int plat_rename_at(const PlatDir& from_dir, const char* from, const PlatDir& to_dir,
                   const char* to);

// The fallback of plat_rename_at for file systems without a non-replacing rename: link, then
// unlink. Files only (a directory gives EPERM). Errors as plat_rename_at.
int plat_rename_by_link(const PlatDir& from_dir, const char* from, const PlatDir& to_dir,
                        const char* to);

// Renames `from` to `to`, replacing a file of that name. Errors: ENOENT, EISDIR, EACCES, ...
int plat_replace_at(const PlatDir& from_dir, const char* from, const PlatDir& to_dir,
                    const char* to);

// Sets or clears the owner's write permission of `name` in `dir` (an empty name: `dir`
// itself), leaving the other permission bits as they are. Symbolic links are followed only
// with `follow`. The entry must be readable by the process.
// Errors: ENOENT, EPERM (not the owner), ELOOP, EACCES, ...
int plat_set_owner_write_at(const PlatDir& dir, const char* name, bool writable, bool follow);

// True when `dir` is the host's root directory "/". Errors: none (false when it cannot tell).
bool plat_dir_is_host_root(const PlatDir& dir);

// Closes a stream that was written: flushes it, with `sync` forces its data to the disk, and
// reports whatever failed on the way. The stream is closed in every case.
// Errors: EIO, ENOSPC, EDQUOT, ...
int plat_close_written(std::FILE* stream, bool sync);

// The bytes available to the process on the file system that holds `dir`.
// Errors: EIO, ENOSYS, ...
int plat_free_bytes(const PlatDir& dir, std::uint64_t& out);

// The host's text for an errno value. Errors: none.
const char* plat_error_text(int error);
