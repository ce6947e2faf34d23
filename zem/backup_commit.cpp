// SPDX-License-Identifier: Apache-2.0
#include "zem/backup_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Files waiting for their commit at most: the fetching side is held back beyond it, so a
// slow disk cannot pile up open files.
constexpr std::size_t kQueueLimit = 8;

// Ends a failed commit: fills in the outcome, closes the file if it is still open and removes the
// temporary one. errno is read first because close and unlink can change it, and EIO replaces a
// zero so that a failure never looks like success.
ZemCommitOutcome failed(ZemCommitOutcome outcome, const ZemCommitJob& job, const char* step,
                        int descriptor) {
    outcome.error = errno != 0 ? errno : EIO;
    outcome.step = step;
    if (descriptor >= 0) ::close(descriptor);
    ::unlink(job.temporary.c_str());
    return outcome;
}

}  // namespace

ZemBackupFile::~ZemBackupFile() {
    discard();
}

int ZemBackupFile::open(const std::string& temporary) {
    discard();
    fd_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return errno;
    temporary_ = temporary;
    // The sum and the count start afresh, so one object can serve several attempts at a file.
    sum_ = ZemSha256();
    bytes_ = 0;
    error_ = 0;
    return 0;
}

bool ZemBackupFile::write(const std::uint8_t* data, std::size_t length) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    std::size_t written = 0;
    while (written < length) {
        // The system may take fewer bytes than asked: if 6 of 10 are written, the next call starts
        // at data + 6 with 4 left.
        ssize_t put = ::write(fd_, data + written, length - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error_ = put < 0 ? errno : EIO;
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    // Reached only when the whole piece is written. After a failure the file may hold bytes that
    // are not in the sum, so it must be discarded, not handed over.
    sum_.add(data, length);
    bytes_ += length;
    return true;
}

void ZemBackupFile::discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temporary_.c_str());
    fd_ = -1;
}

ZemCommitJob ZemBackupFile::hand_over(std::size_t tag, const std::string& target,
                                      std::int64_t mtime) {
    ZemCommitJob job;
    job.tag = tag;
    job.fd = fd_;
    job.temporary = temporary_;
    job.target = target;
    job.mtime = mtime;
    job.sha256 = sum_.hex();
    job.size = bytes_;
    // The job now owns the descriptor; with -1 here, discard() and the destructor leave the file
    // alone.
    fd_ = -1;
    return job;
}

ZemCommitOutcome zem_commit_file(const ZemCommitJob& job) {
    ZemCommitOutcome outcome;
    outcome.tag = job.tag;
    outcome.sha256 = job.sha256;
    outcome.size = job.size;
    errno = 0;
    if (job.mtime >= 0) {
        struct timespec times[2];
        times[0].tv_sec = job.mtime;
        times[0].tv_nsec = 0;
        times[1] = times[0];
        if (::futimens(job.fd, times) != 0) {
            return failed(outcome, job, "set the time of", job.fd);
        }
    }
    // Syncing before the rename keeps the target name from pointing at data that a crash could
    // still lose; the time is set earlier so that the sync covers it.
    if (::fsync(job.fd) != 0) return failed(outcome, job, "sync", job.fd);
    // Passes -1 because the descriptor must not be closed again, even when close reports an error.
    if (::close(job.fd) != 0) return failed(outcome, job, "close", -1);
    if (::rename(job.temporary.c_str(), job.target.c_str()) != 0) {
        return failed(outcome, job, "rename", -1);
    }
    return outcome;
}

bool zem_sync_directory(const std::string& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    bool synced = ::fsync(descriptor) == 0;
    // Keeps the error of fsync for the caller, since close may overwrite it.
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
    // The file being committed has already left the queue, so with a limit of 8 up to nine
    // handed-over files can be open.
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
    // An empty queue is not enough: the worker takes a job out before committing it, and `busy_`
    // covers that gap.
    changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
    std::vector<ZemCommitOutcome> out;
    out.swap(done_);
    return out;
}

void ZemCommitter::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        // Ends only once the queue is empty, so jobs still waiting when `ending_` is set are
        // committed first.
        if (waiting_.empty()) return;
        ZemCommitJob job = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        // The slow disk work runs without the lock, so the fetching thread can submit and collect
        // meanwhile.
        lock.unlock();
        ZemCommitOutcome outcome = zem_commit_file(job);
        lock.lock();
        done_.push_back(std::move(outcome));
        busy_ = false;
        changed_.notify_all();
    }
}
