// SPDX-License-Identifier: Apache-2.0
#include "platform/line_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock.h"

namespace {

// Writes a timestamped hex log of the bytes and telegrams passed to it, and reports telegrams to
// an optional watcher. Opening a trace sets the enabled flag, which writers test without the lock
// to return early; they then take trace_lock and look at the file again, as a close may have come
// between. The lock also keeps each record whole and guards the secret that write_hex masks. The
// watcher is an atomic pointer of its own and works with no trace open.
constexpr std::size_t kSecretSize = 80;
constexpr std::size_t kMnemonicLength = 4;
constexpr std::uint8_t kMaskByte = '*';
constexpr mode_t kTraceMode = 0600;

std::mutex trace_lock;
std::atomic<bool> enabled{false};
std::atomic<PlatTelegramWatcher> watcher{nullptr};
std::FILE* file = nullptr;      // under trace_lock
std::uint64_t start_ns = 0;     // under trace_lock
char secret[kSecretSize] = {};  // under trace_lock
std::size_t secret_length = 0;  // under trace_lock

const char* direction_text(PlatTraceDirection direction) {
    return direction == PlatTraceDirection::kSent ? "PC>CTL" : "CTL>PC";
}

void write_time() {
    std::uint64_t ns = plat_monotonic_ns() - start_ns;
    std::fprintf(file, "%10.6f ", static_cast<double>(ns) / 1e9);
}

// Writes `count` bytes in hex, separated by blanks or run together, with every byte that
// belongs to an occurrence of the secret written as the mask byte.
void write_hex(const std::uint8_t* data, std::size_t count, bool spaced) {
    // Index just past the latest match. Overlapping matches extend it: with the secret "aa" and
    // the data "aaa", i=0 sets it to 2 and i=1 to 3, so all three bytes are masked.
    std::size_t masked_until = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The length test comes first and keeps memcmp inside the data near its end.
        if (secret_length > 0 && i + secret_length <= count &&
            std::memcmp(data + i, secret, secret_length) == 0) {
            masked_until = i + secret_length;
        }
        std::uint8_t byte = i < masked_until ? kMaskByte : data[i];
        std::fprintf(file, spaced && i > 0 ? " %02x" : "%02x", byte);
    }
}

}  // namespace

bool plat_trace_open(const char* path, int* error) {
    std::lock_guard<std::mutex> guard(trace_lock);
    if (path == nullptr || *path == '\0') {
        if (error) *error = ENOENT;
        return false;
    }
    // The trace shows what crossed the line: readable by the user alone, whatever the mode of a
    // file that was there, and never written through a symbolic link to somewhere else.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kTraceMode);
    // The mode given to open() applies just to a file it creates; fchmod also covers one that
    // existed.
    if (fd >= 0 && ::fchmod(fd, kTraceMode) != 0) {
        int failed = errno;
        ::close(fd);
        fd = -1;
        errno = failed;
    }
    std::FILE* opened = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (opened == nullptr) {
        if (error) *error = errno;
        // The descriptor is still ours here, since a failed fdopen does not take it over.
        if (fd >= 0) ::close(fd);
        return false;
    }
    // The earlier trace is closed once the new one is ready, so a failed open leaves it running.
    if (file) std::fclose(file);
    file = opened;
    start_ns = plat_monotonic_ns();
    enabled.store(true);
    return true;
}

void plat_trace_close() {
    std::lock_guard<std::mutex> guard(trace_lock);
    enabled.store(false);
    if (file) std::fclose(file);
    file = nullptr;
}

bool plat_trace_enabled() {
    // Relaxed order is enough: the flag is a hint, and writers check the file under the lock.
    return enabled.load(std::memory_order_relaxed);
}

void plat_trace_mask(const char* text) {
    std::lock_guard<std::mutex> guard(trace_lock);
    std::size_t length = text ? std::strlen(text) : 0;
    if (length == 0 || length >= kSecretSize) return;
    // No terminator is copied; secret_length alone bounds the text.
    std::memcpy(secret, text, length);
    secret_length = length;
}

void plat_trace_bytes(PlatTraceDirection direction, const std::uint8_t* data, std::size_t count) {
    if (!plat_trace_enabled() || data == nullptr || count == 0) return;
    std::lock_guard<std::mutex> guard(trace_lock);
    if (file == nullptr) return;
    write_time();
    std::fprintf(file, "%s ", direction_text(direction));
    write_hex(data, count, true);
    std::fputc('\n', file);
    std::fflush(file);
}

void plat_trace_set_watcher(PlatTelegramWatcher fn) {
    watcher.store(fn);
}

void plat_trace_telegram(PlatTraceDirection direction, const std::uint8_t* telegram,
                         std::size_t length) {
    if (telegram == nullptr) return;
    // Called before the lock is taken, so the watcher may itself call trace functions without a
    // deadlock.
    if (PlatTelegramWatcher fn = watcher.load()) {
        std::size_t shown = length < kMnemonicLength ? length : kMnemonicLength;
        fn(direction, reinterpret_cast<const char*>(telegram), shown, length);
    }
    if (!plat_trace_enabled()) return;
    std::lock_guard<std::mutex> guard(trace_lock);
    if (file == nullptr) return;
    write_time();
    std::fprintf(file, "%s telegram ", direction_text(direction));
    std::size_t mnemonic = length < kMnemonicLength ? length : kMnemonicLength;
    for (std::size_t i = 0; i < mnemonic; ++i) {
        unsigned char c = telegram[i];
        // Bytes outside printable ASCII become dots, so a mnemonic cannot break the line.
        std::fputc(c >= 0x20 && c < 0x7F ? c : '.', file);
    }
    if (length > kMnemonicLength) {
        std::fputc(' ', file);
        write_hex(telegram + kMnemonicLength, length - kMnemonicLength, false);
    }
    std::fputc('\n', file);
    std::fflush(file);
}
