// SPDX-License-Identifier: Apache-2.0
#include "sim/telegram_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "link/telegrams.h"

namespace {

// Turns telegrams and event texts into single log lines and appends them to a file. A telegram is
// copied with the secret masked, rendered as mnemonic plus hex, prefixed with its direction and
// handed to write_line; the other entries only get a tag in front. The same rendering is available
// as a string, without writing. All output depends on fd_, which stays negative until open
// succeeds, and lines logged before then are dropped.
constexpr char kHexDigits[] = "0123456789abcdef";

bool is_printable(std::uint8_t c) {
    return c >= 0x20 && c < 0x7f;
}

// 0x2a is printable, so a masked byte appears as '*' in the mnemonic and as "2a" in the hex field.
constexpr std::uint8_t kMaskByte = '*';

// A copy of the telegram with every byte that belongs to an occurrence of `secret` masked;
// occurrences may overlap.
std::vector<std::uint8_t> masked(const std::uint8_t* bytes, std::size_t length,
                                 const std::string& secret) {
    std::vector<std::uint8_t> view(bytes, bytes + length);
    if (secret.empty() || secret.size() > length) return view;
    for (std::size_t start = 0; start + secret.size() <= length; ++start) {
        // Compares with the original bytes, not the partly masked view; otherwise an overlapping
        // match would be lost. Secret "aba" in "ababa" matches at 0 and 2, so all five bytes are
        // masked.
        if (std::memcmp(bytes + start, secret.data(), secret.size()) != 0) continue;
        std::fill_n(view.begin() + static_cast<std::ptrdiff_t>(start), secret.size(), kMaskByte);
    }
    return view;
}

// "MNEM 0102...": the mnemonic as text, '?' for an unprintable or missing byte; a telegram
// shorter than a mnemonic shows all its bytes in the hex field.
std::string body_of(const std::uint8_t* raw, std::size_t length, const std::string& secret) {
    const std::vector<std::uint8_t> view = masked(raw, length, secret);
    const std::uint8_t* bytes = view.data();
    std::string line;
    std::size_t payload_start = length < kLinkMnemonicLength ? 0 : kLinkMnemonicLength;
    for (std::size_t i = 0; i < kLinkMnemonicLength; ++i) {
        line.push_back(i < length && is_printable(bytes[i]) ? static_cast<char>(bytes[i]) : '?');
    }
    if (payload_start < length) {
        line.push_back(' ');
        for (std::size_t i = payload_start; i < length; ++i) {
            line.push_back(kHexDigits[bytes[i] >> 4]);
            line.push_back(kHexDigits[bytes[i] & 0x0f]);
        }
    }
    return line;
}

}  // namespace

TelegramLog::~TelegramLog() {
    if (fd_ >= 0) ::close(fd_);
}

bool TelegramLog::open(const std::string& path, std::string& error) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = "cannot open log " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string TelegramLog::format_telegram(LogDirection direction, const std::uint8_t* bytes,
                                         std::size_t length, const std::string& secret) {
    return (direction == LogDirection::kPcToControl ? "PC>CTL " : "CTL>PC ") +
           body_of(bytes, length, secret);
}

void TelegramLog::telegram(LogDirection direction, const std::uint8_t* bytes, std::size_t length) {
    write_line(format_telegram(direction, bytes, length, secret_));
}

void TelegramLog::series_telegram(LogDirection direction, const std::uint8_t* bytes,
                                  std::size_t length) {
    // Cutting at the shorter of the two lengths keeps the subtraction below from wrapping around:
    // a two-byte telegram reports 0 bytes.
    const std::size_t head = std::min(length, kLinkMnemonicLength);
    std::string line = format_telegram(direction, bytes, head, secret_);
    write_line(line + " " + std::to_string(length - head) + " bytes");
}

std::string TelegramLog::describe(const std::uint8_t* bytes, std::size_t length) const {
    return body_of(bytes, length, secret_);
}

void TelegramLog::series(const std::string& text) {
    write_line("SERIES " + text);
}

void TelegramLog::script(const std::string& text) {
    write_line("SCRIPT " + text);
}

void TelegramLog::fault(const std::string& text) {
    write_line("FAULT " + text);
}

void TelegramLog::error(const std::string& what, unsigned code) {
    write_line("ERROR " + what + " " + std::to_string(code));
}

void TelegramLog::note(const std::string& text) {
    write_line("NOTE " + text);
}

void TelegramLog::write_line(const std::string& text) {
    if (fd_ < 0) return;
    // One write per line, so that a reader never sees half a line from two writes.
    std::string line = text + "\n";
    std::size_t done = 0;
    // A write may take only part of the line, so the loop resumes after the bytes already written.
    // An interrupted call is retried; on other failures the rest of the line is dropped without
    // telling the caller.
    while (done < line.size()) {
        ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
