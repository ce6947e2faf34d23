// SPDX-License-Identifier: Apache-2.0
#include "zem/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/output_file.h"

namespace {

// A stream for reading the descriptor `fd`, which it then owns; null with `fd` closed and the
// reason in `why` when none can be made.
std::FILE* reading_stream(int fd, int& why) {
    std::FILE* stream = ::fdopen(fd, "rb");
    if (!stream) {
        why = errno;
        ::close(fd);
    }
    return stream;
}

constexpr char kStandardName[] = "-";
// Links followed before giving up, as the kernel does (ELOOP).
constexpr int kMostLinks = 40;
constexpr int kNone = -1;

// The descriptor number that `path` names when it is one of the process's own descriptors
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1), else kNone. Such a path is written through the
// descriptor itself: opening it again would start at its beginning, and a rename onto it would
// replace the link, not the file behind it.
int own_descriptor(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/",
                                    "/proc/" + std::to_string(::getpid()) + "/fd/"};
    for (const std::string& prefix : prefixes) {
        if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) continue;
        char* end = nullptr;
        long number = std::strtol(path.c_str() + prefix.size(), &end, 10);
        if (*end == '\0' && number >= 0 && number <= INT_MAX) return static_cast<int>(number);
    }
    return kNone;
}

// The directory part of `path` with its final "/", "" when it has none.
std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows the symbolic links of `path` itself (the directories on the way are the kernel's
// business) to the name a file is opened or created under; stops at one of the process's own
// descriptors (`descriptor` gets its number). Returns 0, or the errno value (ELOOP, EIO...).
int follow(const std::string& path, std::string& out, int& descriptor) {
    out = path;
    descriptor = kNone;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        descriptor = own_descriptor(out);
        if (descriptor != kNone) return 0;
        struct stat status {};
        if (::lstat(out.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
        char buffer[PATH_MAX];
        ssize_t length = ::readlink(out.c_str(), buffer, sizeof buffer - 1);
        if (length < 0) return errno;
        std::string named(buffer, static_cast<std::size_t>(length));
        out = named.front() == '/' ? named : directory_of(out) + named;
    }
    return ELOOP;
}

ZemLocalKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return ZemLocalKind::Regular;
    if (S_ISDIR(mode)) return ZemLocalKind::Directory;
    if (S_ISFIFO(mode)) return ZemLocalKind::Fifo;
    if (S_ISCHR(mode)) return ZemLocalKind::CharDevice;
    if (S_ISBLK(mode)) return ZemLocalKind::BlockDevice;
    return ZemLocalKind::Socket;
}

// What `path` is after its links, with the name it leads to.
ZemLocalKind look_at(const std::string& path, std::string& followed, int& descriptor, int& error) {
    error = 0;
    descriptor = kNone;
    followed = path;
    if (path == kStandardName) return ZemLocalKind::StandardStream;
    error = follow(path, followed, descriptor);
    if (error != 0) return ZemLocalKind::Missing;
    if (descriptor != kNone) return ZemLocalKind::StandardStream;
    struct stat status {};
    if (::stat(followed.c_str(), &status) != 0) {
        error = errno;
        return ZemLocalKind::Missing;
    }
    return kind_of_mode(status.st_mode);
}

// Writes all of `data` to `fd`. Returns 0 or the errno value.
int write_all(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace

ZemLocalKind zem_local_kind(const std::string& path) {
    std::string followed;
    int descriptor = kNone;
    int error = 0;
    return look_at(path, followed, descriptor, error);
}

const char* zem_local_kind_text(ZemLocalKind kind) {
    switch (kind) {
        case ZemLocalKind::Missing:
            return "missing";
        case ZemLocalKind::Regular:
            return "a regular file";
        case ZemLocalKind::Directory:
            return "a directory";
        case ZemLocalKind::Fifo:
            return "a FIFO";
        case ZemLocalKind::CharDevice:
            return "a character device";
        case ZemLocalKind::BlockDevice:
            return "a block device";
        case ZemLocalKind::Socket:
            return "a socket";
        case ZemLocalKind::StandardStream:
            return "a standard stream";
    }
    return "unknown";
}

// ---- writing ----

ZemLocalOutput::ZemLocalOutput() = default;

ZemLocalOutput::~ZemLocalOutput() {
    discard();
}

int ZemLocalOutput::open(const std::string& target, bool replace) {
    discard();
    bytes_ = 0;
    error_ = 0;
    replace_ = replace;
    int descriptor = kNone;
    int error = 0;
    ZemLocalKind kind = look_at(target, path_, descriptor, error);
    if (target == kStandardName) descriptor = STDOUT_FILENO;
    switch (kind) {
        case ZemLocalKind::StandardStream:
            fd_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
            return fd_ < 0 ? errno : 0;
        case ZemLocalKind::Fifo:
        case ZemLocalKind::CharDevice:
            // Written through; O_TRUNC would mean nothing to them, and no link is replaced.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            return fd_ < 0 ? errno : 0;
        case ZemLocalKind::Directory:
            return EISDIR;
        case ZemLocalKind::BlockDevice:
        case ZemLocalKind::Socket:
            return ENOTSUP;
        case ZemLocalKind::Regular:
            if (!replace) return EEXIST;
            break;
        case ZemLocalKind::Missing:
            // A missing file is made; a directory on the way that is missing says so below.
            if (error != ENOENT && error != 0) return error;
            break;
    }
    auto file = std::make_unique<PlatOutputFile>();
    if (int created = file->create(path_)) return created;
    // A file replaced keeps its permissions, as a file written over in place would.
    struct stat status {};
    if (kind == ZemLocalKind::Regular && ::stat(path_.c_str(), &status) == 0) {
        ::fchmod(::fileno(file->stream()), status.st_mode & 07777);
    }
    file_ = std::move(file);
    return 0;
}

bool ZemLocalOutput::write(const std::uint8_t* data, std::size_t length) {
    if (error_ != 0) return false;
    if (fd_ >= 0) {
        error_ = write_all(fd_, data, length);
    } else if (!file_) {
        error_ = EBADF;
    } else if (!file_->write(data, length) || std::fflush(file_->stream()) != 0) {
        error_ = file_->error() != 0 ? file_->error() : errno;
    }
    if (error_ == 0) bytes_ += length;
    return error_ == 0;
}

int ZemLocalOutput::commit() {
    if (fd_ >= 0) {
        int closed = ::close(fd_) == 0 ? 0 : errno;
        fd_ = kNone;
        return error_ != 0 ? error_ : closed;
    }
    if (!file_) return EBADF;
    int result = error_ != 0 ? error_ : file_->commit(replace_);
    if (error_ != 0) file_->discard();
    file_.reset();
    return result;
}

void ZemLocalOutput::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = kNone;
    if (file_) file_->discard();
    file_.reset();
}

// ---- reading ----

ZemLocalInput::~ZemLocalInput() {
    close();
}

int ZemLocalInput::open(const std::string& source) {
    close();
    size_ = -1;
    std::string followed;
    int descriptor = kNone;
    int error = 0;
    ZemLocalKind kind = look_at(source, followed, descriptor, error);
    if (source == kStandardName) descriptor = STDIN_FILENO;
    switch (kind) {
        case ZemLocalKind::StandardStream:
            stream_ = descriptor == STDIN_FILENO ? stdin : nullptr;
            if (!stream_) {
                int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
                if (fd < 0) return errno;
                int why = 0;
                stream_ = reading_stream(fd, why);
                if (!stream_) return why;
                own_ = true;
            }
            return 0;
        case ZemLocalKind::Missing:
            return error != 0 ? error : ENOENT;
        case ZemLocalKind::Directory:
            return EISDIR;
        case ZemLocalKind::Regular:
            break;
        default:
            return ENOTSUP;
    }
    // O_NONBLOCK: a FIFO put in the file's place meanwhile must not hang the open; the check
    // after it refuses what is no longer a regular file.
    int fd = ::open(followed.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return ENOTSUP;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int why = 0;
    stream_ = reading_stream(fd, why);
    if (!stream_) return why;
    own_ = true;
    size_ = status.st_size;
    return 0;
}

void ZemLocalInput::close() {
    if (stream_ && own_) std::fclose(stream_);
    stream_ = nullptr;
    own_ = false;
}
