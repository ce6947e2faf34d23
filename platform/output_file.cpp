// SPDX-License-Identifier: Apache-2.0
#include "platform/output_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/restore.h"

namespace {

// Writes a file under a hidden temporary name and gives it its real name only after its data were
// closed without error. Creation opens the temporary file in a held directory handle and registers
// a restorer that removes it if the program ends early. Writing, finishing and putting in place
// must follow in that order, and the first error is kept and makes the later steps fail. Each way
// out, by rename or by removal, ends with the restorer unregistered and the temporary name
// cleared.
constexpr int kCreateAttempts = 100;
constexpr std::size_t kBufferSize = 64 * 1024;

// Temporary names differ by process and by a counter, so that writers of the same target in
// several threads or programs never meet.
std::atomic<unsigned> temporary_counter{0};

// For the target "a.txt" in process 1234 the first name is ".a.txt.1234.0.part"; the atomic
// counter gives the next call 1.
std::string temporary_name(const std::string& name) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.part", static_cast<long>(::getpid()),
                  temporary_counter.fetch_add(1));
    return "." + name + suffix;
}

}  // namespace

PlatOutputFile::~PlatOutputFile() {
    discard();
}

void PlatOutputFile::remove_at_exit(void* self) {
    // unlinkat is safe in a signal handler; the name does not change while registered.
    auto* file = static_cast<PlatOutputFile*>(self);
    plat_unlink_at(file->dir_, file->temporary_.c_str());
}

int PlatOutputFile::create(const std::string& target) {
    discard();
    error_ = 0;
    if (target.empty() || target.back() == '/') return error_ = EISDIR;
    const std::size_t slash = target.rfind('/');
    std::string directory = ".";
    // "a.txt" keeps the directory ".", "/a.txt" gives "/", and "d/a.txt" gives "d".
    if (slash != std::string::npos) directory = slash == 0 ? "/" : target.substr(0, slash);
    PlatDir dir;
    if (int opened = plat_dir_open(directory.c_str(), dir)) return error_ = opened;
    // Without a slash the position is npos, and npos + 1 wraps to 0, so the whole target is the
    // name.
    return create_in(std::move(dir), target.substr(slash + 1));
}

int PlatOutputFile::create_in(PlatDir dir, const std::string& name) {
    discard();
    error_ = 0;
    if (name.empty() || name.find('/') != std::string::npos) return error_ = EISDIR;
    dir_ = std::move(dir);
    target_ = name;
    PlatOpenMode mode;
    mode.write = mode.create = mode.exclusive = true;
    for (int attempt = 0; attempt < kCreateAttempts && !stream_; ++attempt) {
        temporary_ = temporary_name(name);
        stream_ = plat_open_at(dir_, temporary_.c_str(), mode, false, error_);
        // Only a name that is already taken is worth another try with a new counter value; a
        // different error would come back the same way.
        if (!stream_ && error_ != EEXIST) break;
    }
    if (!stream_) {
        temporary_.clear();
        return error_;
    }
    error_ = 0;
    std::setvbuf(stream_, nullptr, _IOFBF, kBufferSize);
    // From here until forget_temporary the object's address and temporary_ must stay as they are,
    // since the restorer may use them at any moment.
    restore_slot_ = plat_restore_register(&PlatOutputFile::remove_at_exit, this);
    return 0;
}

bool PlatOutputFile::write(const std::uint8_t* data, std::size_t count) {
    if (!stream_) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    if (error_ != 0) return false;
    // Cleared so that a short write without an error number is reported as EIO and not as some
    // older error.
    errno = 0;
    if (count > 0 && std::fwrite(data, 1, count, stream_) != count) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

int PlatOutputFile::finish_data() {
    if (!stream_) return error_ != 0 ? error_ : EBADF;
    int closed = plat_close_written(stream_, true);
    // The stream is dropped whatever closing returned, so discard cannot close it a second time.
    stream_ = nullptr;
    if (error_ == 0) error_ = closed;
    if (error_ != 0) {
        remove_temporary();
        return error_;
    }
    finished_ = true;
    return 0;
}

int PlatOutputFile::put_in_place(bool replace) {
    if (!finished_) return error_ != 0 ? error_ : EBADF;
    // Cleared before the rename, so one finished file is put in place at most once.
    finished_ = false;
    const char* from = temporary_.c_str();
    int moved = replace ? plat_replace_at(dir_, from, dir_, target_.c_str())
                        : plat_rename_at(dir_, from, dir_, target_.c_str());
    if (moved != 0) {
        error_ = moved;
        remove_temporary();
        return moved;
    }
    forget_temporary();
    return 0;
}

int PlatOutputFile::commit(bool replace) {
    if (int failed = finish_data()) return failed;
    return put_in_place(replace);
}

void PlatOutputFile::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    finished_ = false;
    if (!temporary_.empty()) remove_temporary();
}

void PlatOutputFile::remove_temporary() {
    // The file is removed while the restorer is still registered, so a signal between the two
    // steps leaves nothing behind.
    plat_unlink_at(dir_, temporary_.c_str());
    forget_temporary();
}

void PlatOutputFile::forget_temporary() {
    // Unregistering comes first because it waits for a running restorer, which still reads the
    // name cleared below.
    plat_restore_unregister(restore_slot_);
    restore_slot_ = -1;
    temporary_.clear();
}
