// SPDX-License-Identifier: Apache-2.0
// The commit of a backup's fetched files on a thread of its own, so that the local work of one
// file (its checksum, its modification time, making it durable, its rename into place) runs
// while the line fetches the next. The thread that fetches hands each complete file over and
// collects the outcomes; only it reports and writes the manifest, and no outcome is taken
// before its file is durable under its name.
//
// Thread rules: submit, collect and finish from one thread (the one that runs the command);
// the commits run on the committer's own thread, which touches local files only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ZemCommitJob {
    std::size_t tag = 0;      // the caller's number for the file
    std::string temporary;    // the fetched file under its temporary name
    std::string target;       // its name in the backup
    std::int64_t mtime = -1;  // the control's modification time (seconds since 1970); -1 none
};

struct ZemCommitOutcome {
    std::size_t tag = 0;
    int error = 0;       // 0, or errno of the step that failed (the temporary file is gone)
    std::string step;    // what failed: "read", "sync", "set the time of", "rename"
    std::string sha256;  // the stored file's SHA-256
    std::uint64_t size = 0;
};

// Commits one file on the calling thread: reads it for its SHA-256 and byte count, sets its
// modification time, syncs it and renames it to its target. Returns the outcome.
ZemCommitOutcome zem_commit_file(const ZemCommitJob& job);

class ZemCommitter {
   public:
    // `overlap` false commits each file on the submitting thread at once (the one-thread way).
    explicit ZemCommitter(bool overlap = true);
    ~ZemCommitter();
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
