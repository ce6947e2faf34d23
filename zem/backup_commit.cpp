// SPDX-License-Identifier: Apache-2.0
#include "zem/backup_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zem/sha256.h"

namespace {

// Files waiting for their commit at most: the fetching side is held back beyond it, so a
// slow disk cannot pile up temporary files.
constexpr std::size_t kQueueLimit = 8;
constexpr std::size_t kReadSize = 65536;

ZemCommitOutcome failed(ZemCommitOutcome outcome, const ZemCommitJob& job, const char* step,
                        int descriptor) {
    outcome.error = errno != 0 ? errno : EIO;
    outcome.step = step;
    if (descriptor >= 0) ::close(descriptor);
    ::unlink(job.temporary.c_str());
    return outcome;
}

}  // namespace

ZemCommitOutcome zem_commit_file(const ZemCommitJob& job) {
    ZemCommitOutcome outcome;
    outcome.tag = job.tag;
    errno = 0;
    int descriptor = ::open(job.temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return failed(outcome, job, "read", -1);
    ZemSha256 sum;
    static thread_local char buffer[kReadSize];
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(outcome, job, "read", descriptor);
        if (got == 0) break;
        sum.add(buffer, static_cast<std::size_t>(got));
        outcome.size += static_cast<std::uint64_t>(got);
    }
    outcome.sha256 = sum.hex();
    if (job.mtime >= 0) {
        struct timespec times[2];
        times[0].tv_sec = job.mtime;
        times[0].tv_nsec = 0;
        times[1] = times[0];
        if (::futimens(descriptor, times) != 0) {
            return failed(outcome, job, "set the time of", descriptor);
        }
    }
    if (::fsync(descriptor) != 0) return failed(outcome, job, "sync", descriptor);
    ::close(descriptor);
    if (::rename(job.temporary.c_str(), job.target.c_str()) != 0) {
        return failed(outcome, job, "rename", -1);
    }
    return outcome;
}

bool zem_sync_directory(const std::string& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    bool synced = ::fsync(descriptor) == 0;
    int error = errno;
    ::close(descriptor);
    errno = error;
    return synced;
}

ZemCommitter::ZemCommitter(bool overlap) : overlap_(overlap) {
    if (overlap_) thread_ = std::thread([this] { work(); });
}

ZemCommitter::~ZemCommitter() {
    finish();
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
}

void ZemCommitter::submit(ZemCommitJob job) {
    if (!overlap_) {
        done_.push_back(zem_commit_file(job));
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < kQueueLimit; });
    waiting_.push_back(std::move(job));
    changed_.notify_all();
}

std::vector<ZemCommitOutcome> ZemCommitter::collect() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ZemCommitOutcome> out;
    out.swap(done_);
    return out;
}

std::vector<ZemCommitOutcome> ZemCommitter::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
    std::vector<ZemCommitOutcome> out;
    out.swap(done_);
    return out;
}

void ZemCommitter::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        ZemCommitJob job = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        lock.unlock();
        ZemCommitOutcome outcome = zem_commit_file(job);
        lock.lock();
        done_.push_back(std::move(outcome));
        busy_ = false;
        changed_.notify_all();
    }
}
