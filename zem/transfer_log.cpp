// SPDX-License-Identifier: Apache-2.0
#include "zem/transfer_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

namespace {

// Appends one JSON line per finished operation to a log file held open in a file-level descriptor.
// zem_log_open sets that descriptor and zem_log_set_origin the machine and device that later lines
// carry. zem_log then builds its text with zem_log_line, which needs no open log, and writes it.
// While the descriptor is -1, zem_log returns at once, so callers need not ask first whether a log
// is open.
constexpr mode_t kLogMode = 0600;

int log_fd = -1;
bool write_failed_said = false;
std::string origin_machine;
std::string origin_device;

const char* direction_name(ZemLogDirection direction) {
    switch (direction) {
        case ZemLogDirection::kFromControl:
            return "from-control";
        case ZemLogDirection::kToControl:
            return "to-control";
        case ZemLogDirection::kNone:
            break;
    }
    // Null here becomes a JSON null in the line, not a missing key.
    return nullptr;
}

// ISO 8601 with the local offset: 2026-12-21T16:30:05+01:00.
std::string iso_time(std::int64_t seconds) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    // tm_gmtoff is in seconds east of UTC. An offset of -12600 gives -210 minutes, then the sign
    // '-' and 210, printed as "-03:30". The sign is taken off first because / and % would
    // otherwise both give negative parts.
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return text;
}

}  // namespace

double zem_log_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool zem_log_open(const std::string& path, std::string& problem) {
    // The old log is closed before the new path is tried, so after a failure no log is open.
    zem_log_close();
    if (path.empty()) return true;
    // O_CLOEXEC keeps the descriptor from programs started by exec, and O_NOCTTY keeps a terminal
    // given as path from becoming the controlling one.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, kLogMode);
    if (fd < 0) {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    log_fd = fd;
    // A newly opened log may give its own warning once.
    write_failed_said = false;
    return true;
}

void zem_log_set_origin(const std::string& machine, const std::string& device) {
    origin_machine = machine;
    origin_device = device;
}

bool zem_log_enabled() {
    return log_fd >= 0;
}

std::string zem_log_line(const ZemLogRecord& record, std::int64_t time) {
    // The ordered kind keeps the keys in the order set here; the plain json type would sort them
    // by name.
    nlohmann::ordered_json line;
    line["time"] = iso_time(time);
    // A default-constructed value is null, which tells "no machine" apart from a name.
    line["machine"] =
        origin_machine.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(origin_machine);
    line["device"] = origin_device;
    line["command"] = record.command;
    const char* direction = direction_name(record.direction);
    line["direction"] = direction ? nlohmann::ordered_json(direction) : nlohmann::ordered_json();
    line["remote"] = record.remote;
    line["local"] =
        record.local.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(record.local);
    line["bytes"] = record.bytes;
    line["lines"] =
        record.lines < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(record.lines);
    line["result"] = record.result;
    line["text"] = record.text;
    // Cuts to whole milliseconds, not rounding: 0.4239 becomes 423.9, then 423, then 0.423.
    line["seconds"] = static_cast<double>(static_cast<std::int64_t>(record.seconds * 1000)) / 1000;
    // Names from the control or the disk may hold bytes that are not UTF-8: they are replaced
    // rather than ending the program.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void zem_log(const ZemLogRecord& record) {
    if (log_fd < 0) return;
    std::string line = zem_log_line(record, static_cast<std::int64_t>(std::time(nullptr))) + "\n";
    // One write keeps the line whole among other writers of the same file.
    ssize_t written = ::write(log_fd, line.data(), line.size());
    // A short write counts as a failure too. After the first message, later failures stay silent
    // until a log is opened again, but each record is still tried.
    if (written == static_cast<ssize_t>(line.size()) || write_failed_said) return;
    write_failed_said = true;
    std::fprintf(stderr, "zem: the transfer log cannot be written: %s\n",
                 written < 0 ? std::strerror(errno) : "a short write");
}

void zem_log_close() {
    if (log_fd >= 0) ::close(log_fd);
    // Resetting it makes a second close harmless and stops zem_log from writing to a descriptor
    // number that may since belong to another file.
    log_fd = -1;
}
