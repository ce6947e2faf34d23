// SPDX-License-Identifier: Apache-2.0
#include "platform/secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/restore.h"

// Takes in a secret from the terminal, an environment variable or a file, each through its own
// function that fills the caller's buffer and reports a PlatSecret. The terminal and file
// functions read into a stack array, let take_line cut out the first line, and wipe the array
// afterwards. The environment function copies from the process's own strings and wipes those
// instead. The caller's buffer keeps the secret, so wiping it is the caller's task. One saved
// terminal state is shared, so prompts must not overlap.
extern char** environ;

namespace {

constexpr mode_t kOthersAccess = S_IRWXG | S_IRWXO;
constexpr std::size_t kFileReadSize = 4096;

// At file scope because put_echo_back may run from a signal and ignores its argument; it must be
// filled before that callback is registered.
termios saved_terminal;

// Signal-safe: only tcsetattr.
void put_echo_back(void*) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}

void say(const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t n = write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Keeps the first line of `data` (`count` bytes) in `buffer`.
PlatSecret take_line(const char* data, std::size_t count, char* buffer, std::size_t size) {
    std::size_t length = 0;
    while (length < count && data[length] != '\n') ++length;
    if (length > 0 && data[length - 1] == '\r') --length;
    if (length == 0) return PlatSecret::kNone;
    // The terminating zero needs a byte too: 8 characters fit a buffer of 9 but not one of 8.
    if (length >= size) return PlatSecret::kTooLong;
    std::memcpy(buffer, data, length);
    buffer[length] = '\0';
    return PlatSecret::kRead;
}

}  // namespace

void plat_wipe(void* bytes, std::size_t size) {
    // Volatile stores must be carried out even when the array is never read again; a plain memset
    // there could be dropped as dead.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

PlatSecret plat_ask_secret(const char* prompt, char* buffer, std::size_t size) {
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        return PlatSecret::kNone;
    }
    // Registered while the echo is still on and unregistered only once it is back, so an exit in
    // between finds the callback in place.
    int slot = plat_restore_register(put_echo_back, nullptr);
    termios quiet = saved_terminal;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK));
    quiet.c_lflag |= ICANON | ECHONL;
    // TCSAFLUSH discards input typed before the prompt, so it cannot become part of the secret.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    say(prompt);
    char line[kFileReadSize];
    std::size_t count = 0;
    bool ended = false;
    while (count < sizeof line) {
        ssize_t n = read(STDIN_FILENO, line + count, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (line[count++] == '\n') {
            ended = true;
            break;
        }
    }
    put_echo_back(nullptr);
    if (slot >= 0) plat_restore_unregister(slot);
    PlatSecret result = PlatSecret::kNone;
    // Input that ends before a newline gives kNone, even when some characters came.
    if (ended) result = take_line(line, count, buffer, size);
    if (!ended && count == sizeof line) result = PlatSecret::kTooLong;
    plat_wipe(line, sizeof line);
    return result;
}

PlatSecret plat_take_secret_variable(const char* name, char* buffer, std::size_t size) {
    std::size_t name_length = std::strlen(name);
    PlatSecret result = PlatSecret::kNone;
    for (char** entry = environ; entry && *entry; ++entry) {
        char* text = *entry;
        // The '=' check keeps a name from matching a longer one: CODE fits CODE=1 but not CODEX=1.
        if (std::strncmp(text, name, name_length) != 0 || text[name_length] != '=') continue;
        char* value = text + name_length + 1;
        std::size_t length = std::strlen(value);
        // With duplicate entries the first non-empty value decides the result; later ones are only
        // wiped.
        if (result == PlatSecret::kNone && length > 0) {
            if (length >= size) {
                result = PlatSecret::kTooLong;
            } else {
                std::memcpy(buffer, value, length + 1);
                result = PlatSecret::kRead;
            }
        }
        // The bytes themselves, where the kernel shows them in /proc/PID/environ (the
        // environment a program starts with lies in its own memory, which unsetenv leaves).
        plat_wipe(value, length);
    }
    // Comes after the loop, which needs the entries still in the array to reach their bytes.
    unsetenv(name);
    return result;
}

PlatSecret plat_read_secret_file(const char* path, char* buffer, std::size_t size, char* problem,
                                 std::size_t problem_size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        const char* reason =
            errno == ELOOP ? "a symbolic link (name the file itself)" : std::strerror(errno);
        std::snprintf(problem, problem_size, "%s: %s", path, reason);
        return PlatSecret::kRefused;
    }
    struct stat about {};
    const char* refusal = nullptr;
    // Asks about the open descriptor, not the path, so the checks hold for the very file read
    // below even if the name is replaced meanwhile.
    if (fstat(fd, &about) != 0) {
        refusal = std::strerror(errno);
    } else if (!S_ISREG(about.st_mode)) {
        refusal = "not a regular file";
    } else if (about.st_uid != geteuid()) {
        refusal = "not owned by you";
    }
    if (refusal) {
        std::snprintf(problem, problem_size, "%s: %s", path, refusal);
        close(fd);
        return PlatSecret::kRefused;
    }
    if ((about.st_mode & kOthersAccess) != 0) {
        std::snprintf(problem, problem_size,
                      "%s: open to others than its owner (mode %04o): chmod 600 it", path,
                      static_cast<unsigned>(about.st_mode & 07777));
        close(fd);
        return PlatSecret::kRefused;
    }
    char data[kFileReadSize];
    std::size_t count = 0;
    for (;;) {
        ssize_t n = read(fd, data + count, sizeof data - count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        count += static_cast<std::size_t>(n);
        if (count == sizeof data || std::memchr(data, '\n', count)) break;
    }
    close(fd);
    // Unlike at the terminal, a last line without a newline counts.
    PlatSecret result = take_line(data, count, buffer, size);
    plat_wipe(data, sizeof data);
    return result;
}
