// SPDX-License-Identifier: Apache-2.0
// What a command of many files (get, put) says about each file and at the end: with -v each
// file's name as it is done (as rsync names them) and each one skipped; one line of the
// transfer log per file; a failure of a file named with the file, in the control's words for
// the control's refusals and in the system's for local failures; with --json one summary
// object on standard output; and the command's result, from which the exit code follows
// (0 all done, 5 partly, else 1, 3 or 4 by the kind of the failures).
//
// Thread rules: the thread that runs the command.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "zem/transfer_log.h"

class ZemRun;

class ZemTransferReport {
   public:
    // `command` names the log lines ("get", "put"); `direction` the way the data go.
    ZemTransferReport(ZemRun& run, const char* command, ZemLogDirection direction, bool json);

    // Marks the start of a file's transfer (for the log's seconds).
    void start();

    // A file done: `remote` the control's name (ISO 8859-1), `local` the local path,
    // `bytes` what moved.
    void done(const std::string& remote, const std::string& local, std::uint64_t bytes);

    // A file left as it is, with the reason (with -v: "<name>: <why>").
    void skipped(const std::string& name, const std::string& why);

    // A file that failed with `result`: a code of the line or the control (named with
    // `item`, the control's name for a refusal), kZemLocalFailed (reported already by the
    // caller), or kZemSizeMismatch.
    void failed(const std::string& item, const std::string& remote, const std::string& local,
                std::uint16_t result, std::uint64_t bytes);

    // Another failure of an item that is no single transfer (a source that matches nothing, a
    // directory that cannot be listed): the text is said with `item`.
    void failed_text(const std::string& item, const std::string& text, std::uint16_t result);

    // Prints the JSON summary (with --json) and returns the command's result: 0 when nothing
    // failed; 0 as well when some files were done (the run then ends with 5); else
    // kZemLocalFailed, kZemLineReported or kZemReported by the failures.
    std::uint16_t finish();

    unsigned done_count() const { return done_; }

   private:
    void log(const std::string& remote, const std::string& local, std::uint64_t bytes,
             std::uint16_t result, const std::string& text);
    // Notes a failure by its kind: local, of the line, or a refusal.
    void count_failure(std::uint16_t result);

    struct Outcome {
        std::string remote;  // UTF-8
        std::string local;
        std::uint64_t bytes = 0;
        std::uint16_t result = 0;
        std::string text;
    };

    ZemRun& run_;
    const char* command_;
    ZemLogDirection direction_;
    bool json_;
    std::chrono::steady_clock::time_point started_;
    std::vector<Outcome> outcomes_;
    unsigned done_ = 0;
    unsigned skipped_ = 0;
    std::uint64_t bytes_ = 0;
    bool local_failed_ = false;
    bool line_failed_ = false;
    bool refused_ = false;
};
