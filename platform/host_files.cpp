// SPDX-License-Identifier: Apache-2.0
#include "platform/host_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

namespace {

// Wraps the host's directory-relative calls, so that a caller opens a PlatDir once and then names
// single entries in it. The opening functions fill a PlatDir only after they succeed, and its
// destructor closes the handle. A stream from plat_open_at belongs to the caller; after writing,
// plat_close_written is the way to end it, since buffered writes may fail only then.
constexpr mode_t kNewFilePermissions = 0666;
constexpr mode_t kNewReadOnlyPermissions = 0444;
constexpr mode_t kNewDirectoryPermissions = 0777;

// A successful call does not reset errno, so it is read only on failure. Pass the system call
// directly, with nothing between that could change errno.
int error_of(int result) {
    return result == 0 ? 0 : errno;
}

PlatKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return PlatKind::File;
    if (S_ISDIR(mode)) return PlatKind::Directory;
    if (S_ISLNK(mode)) return PlatKind::Link;
    return PlatKind::Other;
}

// The flags of fstatat for `name`: an empty name means the directory itself.
int stat_flags(const char* name, bool follow) {
    int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    // Without this flag the host answers an empty name with ENOENT.
    if (name[0] == '\0') flags |= AT_EMPTY_PATH;
    return flags;
}

// The mode must agree with the access flags that plat_open_at gave the descriptor. Through fdopen,
// "w" does not empty the file, so existing content stays unless truncate was asked for.
const char* stream_mode(const PlatOpenMode& mode) {
    if (mode.append) return mode.read ? "a+" : "a";
    if (mode.read && mode.write) return "r+";
    return mode.write ? "w" : "r";
}

}  // namespace

PlatDir::~PlatDir() {
    if (handle_ >= 0) ::close(handle_);
}

// The source gives up the handle, so that only one destructor closes it.
PlatDir::PlatDir(PlatDir&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

PlatDir& PlatDir::operator=(PlatDir&& other) noexcept {
    if (this != &other) adopt(other.handle_);
    other.handle_ = -1;
    return *this;
}

// Takes ownership of the handle and closes the one held before. Callers open the new handle first,
// so a failed open leaves the old directory in place, and one PlatDir can serve as both source and
// result.
void PlatDir::adopt(int handle) {
    if (handle_ >= 0 && handle_ != handle) ::close(handle_);
    handle_ = handle;
}

int plat_dir_open(const char* host_path, PlatDir& out) {
    int fd = ::open(host_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    out.adopt(fd);
    return 0;
}

int plat_dir_copy(const PlatDir& dir, PlatDir& out) {
    // The duplicate shares its read position with the original, which is why plat_dir_names opens
    // "." afresh instead of using a duplicate.
    int fd = ::fcntl(dir.handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno;
    out.adopt(fd);
    return 0;
}

int plat_dir_open_at(const PlatDir& dir, const char* name, bool follow, PlatDir& out) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int fd = ::openat(dir.handle(), name, flags);
    if (fd < 0) return errno;
    out.adopt(fd);
    return 0;
}

int plat_file_info_at(const PlatDir& dir, const char* name, bool follow, PlatFileInfo& out) {
    out = PlatFileInfo{};
    struct stat st = {};
    if (::fstatat(dir.handle(), name, &st, stat_flags(name, follow)) != 0) {
        // When links are followed, a link whose target is gone also fails with ENOENT and so
        // counts as Missing.
        return errno == ENOENT ? 0 : errno;
    }
    out.kind = kind_of(st.st_mode);
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    out.owner_write = (st.st_mode & S_IWUSR) != 0;
    return 0;
}

int plat_dir_names(const PlatDir& dir, std::vector<std::string>& out) {
    out.clear();
    // The stream takes over the handle it is given, so it reads through a copy of its own,
    // rewound: the held handle may have been read before.
    int fd = ::openat(dir.handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
        // A failed fdopendir leaves the descriptor with this function; errno is saved before close
        // can change it.
        int error = errno;
        ::close(fd);
        return error;
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        struct dirent* entry = ::readdir(stream);
        if (!entry) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        out.emplace_back(name);
    }
    int error = errno;
    ::closedir(stream);
    // After a read failure, out still holds the names read so far.
    return error;
}

std::FILE* plat_open_at(const PlatDir& dir, const char* name, const PlatOpenMode& mode, bool follow,
                        int& error) {
    int flags = O_CLOEXEC | O_NOCTTY;
    // A FIFO or a device must not block the open: non-blocking until it is known to be a file.
    flags |= O_NONBLOCK;
    // Append counts as writing: append alone opens write-only, append with read opens for both.
    if (mode.read && (mode.write || mode.append)) {
        flags |= O_RDWR;
    } else if (mode.write || mode.append) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if (mode.append) flags |= O_APPEND;
    if (mode.create) flags |= O_CREAT;
    // O_EXCL has no defined meaning for a plain file without O_CREAT, so exclusive alone is
    // ignored.
    if (mode.create && mode.exclusive) flags |= O_EXCL;
    if (!follow) flags |= O_NOFOLLOW;
    // The permissions count for later opens only: this stream can still write a file it creates as
    // 0444.
    mode_t permissions = mode.read_only ? kNewReadOnlyPermissions : kNewFilePermissions;

    int fd = ::openat(dir.handle(), name, flags, permissions);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    } else if (mode.truncate && ::ftruncate(fd, 0) != 0) {  // only once it is a regular file
        error = errno;
    } else {
        // Reached only for a regular file. Only the non-blocking flag is removed; the others, such
        // as O_APPEND, stay.
        int status = ::fcntl(fd, F_GETFL);
        error = status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ? errno : 0;
    }
    if (error != 0) {
        ::close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
    // here.
    std::FILE* stream = ::fdopen(fd, stream_mode(mode));
    if (!stream) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    error = 0;
    return stream;
}

int plat_unlink_at(const PlatDir& dir, const char* name) {
    return error_of(::unlinkat(dir.handle(), name, 0));
}

int plat_mkdir_at(const PlatDir& dir, const char* name) {
    return error_of(::mkdirat(dir.handle(), name, kNewDirectoryPermissions));
}

int plat_rmdir_at(const PlatDir& dir, const char* name) {
    return error_of(::unlinkat(dir.handle(), name, AT_REMOVEDIR));
}

int plat_rename_by_link(const PlatDir& from_dir, const char* from, const PlatDir& to_dir,
                        const char* to) {
    // linkat fails with EEXIST when the target exists, which is what keeps this from replacing a
    // file. Until the unlink below, the file has both names.
    if (::linkat(from_dir.handle(), from, to_dir.handle(), to, 0) != 0) return errno;
    if (::unlinkat(from_dir.handle(), from, 0) != 0) {
        int error = errno;
        ::unlinkat(to_dir.handle(), to, 0);  // back to the one name it had
        return error;
    }
    return 0;
}

int plat_rename_at(const PlatDir& from_dir, const char* from, const PlatDir& to_dir,
                   const char* to) {
    if (::renameat2(from_dir.handle(), from, to_dir.handle(), to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These two errors can mean that the file system or the kernel lacks the non-replacing rename;
    // any other is the real answer and is returned without a second try.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    return plat_rename_by_link(from_dir, from, to_dir, to);
}

int plat_replace_at(const PlatDir& from_dir, const char* from, const PlatDir& to_dir,
                    const char* to) {
    return error_of(::renameat(from_dir.handle(), from, to_dir.handle(), to));
}

int plat_set_owner_write_at(const PlatDir& dir, const char* name, bool writable, bool follow) {
    // Changed through a handle of the entry itself, so that a link swapped in after the look
    // at it is never followed.
    int fd = dir.handle();
    if (name[0] != '\0') {
        int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
        fd = ::openat(dir.handle(), name, flags);
        if (fd < 0) return errno;
    }
    struct stat st = {};
    int error = ::fstat(fd, &st) != 0 ? errno : 0;
    if (error == 0) {
        // The mask drops the file type and keeps the permission and special bits: clearing the
        // owner's write bit turns 0644 into 0444.
        mode_t permissions = st.st_mode & 07777;
        permissions = writable ? (permissions | S_IWUSR) : (permissions & ~S_IWUSR);
        error = error_of(::fchmod(fd, permissions));
    }
    // With an empty name, fd is the handle that dir still owns, so it stays open.
    if (fd != dir.handle()) ::close(fd);
    return error;
}

// Device and inode are compared together, because inode numbers are unique only within one file
// system.
bool plat_dir_is_host_root(const PlatDir& dir) {
    struct stat here = {};
    struct stat top = {};
    return ::fstat(dir.handle(), &here) == 0 && ::stat("/", &top) == 0 &&
           here.st_dev == top.st_dev && here.st_ino == top.st_ino;
}

int plat_close_written(std::FILE* stream, bool sync) {
    int error = 0;
    if (std::fflush(stream) != 0) error = errno;
    // The stream remembers an earlier failed write but not its errno, so EIO stands in. The first
    // error found is kept through the later steps.
    if (std::ferror(stream) && error == 0) error = EIO;
    // The flush must come first, as fsync knows nothing of data still in the stream's buffer.
    if (sync && error == 0 && ::fsync(::fileno(stream)) != 0) error = errno;
    if (std::fclose(stream) != 0 && error == 0) error = errno;
    return error;
}

int plat_free_bytes(const PlatDir& dir, std::uint64_t& out) {
    struct statvfs st = {};
    if (::fstatvfs(dir.handle(), &st) != 0) return errno;
    // f_bavail leaves out blocks reserved for privileged users and counts in units of f_frsize:
    // 1000 blocks of 4096 give 4096000 bytes.
    out = static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
    return 0;
}

// The text may be overwritten by a later strerror call, so use or copy it before then.
const char* plat_error_text(int error) {
    return ::strerror(error);
}
