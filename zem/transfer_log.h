// SPDX-License-Identifier: Apache-2.0
// The transfer log: one JSON line per operation (a file fetched or sent, deleted or renamed, a
// file of a backup or a restore, a DNC feed, a request served), appended to the file that
// --log names (or the machine's log). Each line is written with one write() on a descriptor
// opened with O_APPEND, so several zem processes can share one log without mixing lines.
//
// A line: {"time":"2026-12-21T16:30:05+01:00","machine":"mill3","device":"/dev/ttyUSB0",
// "command":"get","direction":"from-control","remote":"NC:\\P1.H","local":"p1.h",
// "bytes":1234,"lines":null,"result":0,"text":"done","seconds":0.42}
//
// Thread rules: the thread that runs the command.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Which way the data went.
enum class ZemLogDirection { kNone, kFromControl, kToControl };

struct ZemLogRecord {
    std::string command;  // "get", "put", "rm", "mv", "backup", "restore", "dnc", "serve"
    ZemLogDirection direction = ZemLogDirection::kNone;
    std::string remote;       // the control's name, as UTF-8
    std::string local;        // the local path; "" for none
    std::uint64_t bytes = 0;  // what moved
    std::int64_t lines = -1;  // lines fed (DNC); -1 for none
    std::uint16_t result = 0;
    std::string text;      // the result's text ("done" for 0)
    double seconds = 0.0;  // how long the operation took
};

// Seconds since `start`, for ZemLogRecord::seconds.
double zem_log_seconds_since(std::chrono::steady_clock::time_point start);

// Opens `path` for appending (created 0600 when missing). "" closes the log. Returns true;
// false when the file cannot be opened, with the system's reason in `problem`.
bool zem_log_open(const std::string& path, std::string& problem);

// Who the lines speak of: the machine's name ("" for none) and the device used.
void zem_log_set_origin(const std::string& machine, const std::string& device);

// True while a log is open.
bool zem_log_enabled();

// Appends one line for `record`, stamped with the time now. Errors: none (a log that cannot
// be written is said once on standard error, and the work goes on).
void zem_log(const ZemLogRecord& record);

// The line zem_log writes for `record` at `time` (seconds since 1970) in the local time zone,
// without its line end.
std::string zem_log_line(const ZemLogRecord& record, std::int64_t time);

// Closes the log. Errors: none.
void zem_log_close();
