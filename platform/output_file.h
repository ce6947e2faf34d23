// A file written under a temporary name beside its target and renamed onto the target only
// when it is complete and on the disk: a failure never leaves a partial file behind and never
// destroys the file that was there. The temporary file is created new (never opened through
// an existing name) with the permissions that the umask leaves of rw-rw-rw-; it is also
// removed when the program ends on a signal or exits while it is open (restore.h).
//
// Not thread-safe; one object per file being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class PlatOutputFile {
   public:
    PlatOutputFile() = default;
    ~PlatOutputFile();  // discards a file that was not committed
    PlatOutputFile(const PlatOutputFile&) = delete;
    PlatOutputFile& operator=(const PlatOutputFile&) = delete;

    // Creates the temporary file in the target's directory. Returns 0, or the OS error number
    // (for example ENOENT for a missing directory, EACCES); a file already open is discarded
    // first.
    int create(const std::string& target);

    // Appends bytes (buffered). Returns false when the file is not open or a write failed
    // now or before; the first OS error number is kept in error().
    bool write(const std::uint8_t* data, std::size_t count);

    // Writes out the buffer, puts the file on the disk, closes it and renames it onto the
    // target. Returns 0, or the OS error number of the first failure (of an earlier write,
    // too); on failure the temporary file is removed and the target is untouched.
    int commit();

    // Closes and removes the temporary file; nothing happens to the target.
    void discard();

    bool is_open() const { return fd_ >= 0; }
    int error() const { return error_; }

   private:
    bool flush();

    void forget_temporary();

    int fd_ = -1;
    int error_ = 0;
    int restore_slot_ = -1;
    std::string target_;
    std::string temporary_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
};
