// SPDX-License-Identifier: Apache-2.0
// The files of a backup on the local disk: each fetched file is written under a temporary name
// beside its place (ZemBackupFile, the sink of the fetch, which sums its SHA-256 as the data
// come) and then committed on a thread of its own (ZemCommitter): the control's modification
// time set, the file made durable (fsync) and renamed into place, while the line fetches the
// next file. The thread that fetches collects the outcomes; only it reports and writes the
// manifest, and no outcome is given before its file is durable under its name.
//
// Thread rules: a ZemBackupFile, and submit, collect and finish of a ZemCommitter, on one
// thread (the one that runs the command); the commits run on the committer's own thread,
// which touches local files only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/file_receive.h"
#include "zem/sha256.h"

// A written file handed over for its commit.
struct ZemCommitJob {
    std::size_t tag = 0;      // the caller's number for the file
    int fd = -1;              // the open file (the commit closes it)
    std::string temporary;    // its temporary name
    std::string target;       // its name in the backup
    std::int64_t mtime = -1;  // the control's modification time (seconds since 1970); -1 none
    std::string sha256;       // of the bytes written
    std::uint64_t size = 0;   // the bytes written
};

struct ZemCommitOutcome {
    std::size_t tag = 0;
    int error = 0;       // 0, or errno of the step that failed (the temporary file is gone)
    std::string step;    // what failed: "set the time of", "sync", "close", "rename"
    std::string sha256;  // the stored file's SHA-256
    std::uint64_t size = 0;
};

// A fetched file being written: created under its temporary name, summed as it is written.
class ZemBackupFile final : public CmdFileSink {
   public:
    ZemBackupFile() = default;
    ~ZemBackupFile() override;  // a file not handed over is removed
    ZemBackupFile(const ZemBackupFile&) = delete;
    ZemBackupFile& operator=(const ZemBackupFile&) = delete;

    // Creates `temporary` (it must not be there). Returns 0 or the errno value.
    int open(const std::string& temporary);
    // Hands the bytes to the system before it returns. False when they could not be written
    // (error() says why).
    bool write(const std::uint8_t* data, std::size_t length) override;
    // Removes what was written. Safe to call twice.
    void discard();
    // Hands the open file over for its commit; the object is empty afterwards.
    ZemCommitJob hand_over(std::size_t tag, const std::string& target, std::int64_t mtime);

    std::uint64_t bytes() const { return bytes_; }
    int error() const { return error_; }

   private:
    int fd_ = -1;
    std::string temporary_;
    ZemSha256 sum_;
    std::uint64_t bytes_ = 0;
    int error_ = 0;
};

// Commits one file on the calling thread: sets its modification time, syncs it, closes it and
// renames it to its target. Returns the outcome.
ZemCommitOutcome zem_commit_file(const ZemCommitJob& job);

class ZemCommitter {
   public:
    // `overlap` false commits each file on the submitting thread at once (the one-thread way).
    explicit ZemCommitter(bool overlap = true);
    ~ZemCommitter();  // commits what is still waiting
    ZemCommitter(const ZemCommitter&) = delete;
    ZemCommitter& operator=(const ZemCommitter&) = delete;

    // Hands a file over; waits while the queue is full.
    void submit(ZemCommitJob job);
    // The outcomes of the commits done since the last call, without waiting.
    std::vector<ZemCommitOutcome> collect();
    // Waits for every file handed over and gives the outcomes not yet collected.
    std::vector<ZemCommitOutcome> finish();

   private:
    void work();

    bool overlap_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ZemCommitJob> waiting_;
    std::vector<ZemCommitOutcome> done_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

// Syncs the local directory `path` (so the names renamed into it are durable). Returns true.
// Errors: false with errno set.
bool zem_sync_directory(const std::string& path);
