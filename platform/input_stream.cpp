// SPDX-License-Identifier: Apache-2.0
#include "platform/input_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Opens a tool's input without waiting for a FIFO's writer: the descriptor starts non-blocking,
// and fstat on it decides what follows. A regular file goes back to blocking mode at once, while a
// FIFO keeps O_NONBLOCK so that PlatInputWake can poll it until the writer has come. The caller
// then uses plat_input_make_blocking before reading it as an ordinary stream.
int plat_input_make_blocking_fd(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    return 0;
}

}  // namespace

int plat_open_input(const char* path, std::FILE*& stream, PlatInputKind& kind) {
    stream = nullptr;
    // Without O_NONBLOCK the open of a FIFO waits for its writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        // close() may change errno, so the cause is kept first.
        int error = errno;
        close(fd);
        return error;
    }
    if (S_ISREG(info.st_mode)) {
        kind = PlatInputKind::kRegular;
        if (int error = plat_input_make_blocking_fd(fd); error != 0) {
            close(fd);
            return error;
        }
    } else if (S_ISFIFO(info.st_mode)) {
        kind = PlatInputKind::kFifo;
    } else {
        close(fd);
        return ENOTSUP;
    }
    stream = fdopen(fd, "rb");
    if (!stream) {
        int error = errno;
        close(fd);
        return error;
    }
    return 0;
}

PlatInputWake::PlatInputWake(std::FILE* stream) : fd_(stream ? fileno(stream) : -1) {}

bool PlatInputWake::ready() {
    // A null stream counts as ready, so that a wait on it does not hang.
    if (fd_ < 0) return true;
    pollfd pfd{fd_, POLLIN, 0};
    // POLLHUP comes only once a writer has been there and has gone.
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

int plat_input_make_blocking(std::FILE* stream) {
    return plat_input_make_blocking_fd(fileno(stream));
}

std::FILE* plat_stdin_stream() {
    // Closing the returned stream closes just the duplicate; descriptor 0 stays open.
    int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    std::FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}
