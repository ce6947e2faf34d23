#include "platform/output_file.h"

#include "platform/restore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int kCreateAttempts = 100;
constexpr std::size_t kBufferSize = 64 * 1024;

// Temporary names differ by process and by a counter, so that writers of the same target in
// several threads or programs never meet.
std::atomic<unsigned> temporary_counter{0};

std::string temporary_name(const std::string& target) {
    std::size_t slash = target.rfind('/');
    std::string directory =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.part", static_cast<long>(getpid()),
                  temporary_counter.fetch_add(1));
    return directory + "." + base + suffix;
}

}  // namespace

PlatOutputFile::~PlatOutputFile() {
    discard();
}

int PlatOutputFile::create(const std::string& target) {
    discard();
    error_ = 0;
    used_ = 0;
    if (target.empty() || target.back() == '/') return error_ = EISDIR;
    if (!buffer_) buffer_.reset(new (std::nothrow) std::uint8_t[kBufferSize]);
    if (!buffer_) return error_ = ENOMEM;
    target_ = target;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        temporary_ = temporary_name(target);
        fd_ =
            ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ >= 0) {
            // unlink is safe in a signal handler; the name stays unchanged while registered.
            restore_slot_ = plat_restore_register(
                [](void* self) {
                    ::unlink(static_cast<PlatOutputFile*>(self)->temporary_.c_str());
                },
                this);
            return 0;
        }
        if (errno != EEXIST) break;
    }
    error_ = errno;
    temporary_.clear();
    return error_;
}

void PlatOutputFile::forget_temporary() {
    plat_restore_unregister(restore_slot_);
    restore_slot_ = -1;
    temporary_.clear();
}

bool PlatOutputFile::write(const std::uint8_t* data, std::size_t count) {
    if (fd_ < 0) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    if (error_ != 0) return false;
    while (count > 0) {
        if (used_ == kBufferSize && !flush()) return false;
        std::size_t piece = std::min(count, kBufferSize - used_);
        std::memcpy(buffer_.get() + used_, data, piece);
        used_ += piece;
        data += piece;
        count -= piece;
    }
    return true;
}

bool PlatOutputFile::flush() {
    std::size_t done = 0;
    while (done < used_) {
        ssize_t written = ::write(fd_, buffer_.get() + done, used_ - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    used_ = 0;
    return true;
}

int PlatOutputFile::commit() {
    if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
    if (error_ == 0 && flush() && ::fsync(fd_) != 0) error_ = errno;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    if (error_ == 0 && std::rename(temporary_.c_str(), target_.c_str()) != 0) error_ = errno;
    if (error_ != 0) ::unlink(temporary_.c_str());
    forget_temporary();
    return error_;
}

void PlatOutputFile::discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    forget_temporary();
    used_ = 0;
}
