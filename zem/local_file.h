// SPDX-License-Identifier: Apache-2.0
// The local files a user names on zem's command line, opened as Linux tools open them:
// "-" is standard output (for writing) or standard input (for reading); a FIFO, a character
// device or one of the process's own descriptors (/dev/stdout, /dev/fd/N) is written through
// as a stream and never replaced; a symbolic link is followed to the file it names; only a
// regular file is written under a temporary name beside it and renamed into place once
// complete, so a failure or a signal never leaves a partial file and never destroys the file
// that was there. The process's working directory is never changed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "remote/file_receive.h"

class PlatOutputFile;

// What a local path names, for the messages that say why it cannot be used.
enum class ZemLocalKind : std::uint8_t {
    Missing,
    Regular,
    Directory,
    Fifo,
    CharDevice,
    BlockDevice,
    Socket,
    StandardStream,  // "-" or one of the process's own descriptors
};

// What `path` is, links followed ("-" and /dev/stdout... are StandardStream). Errors: none
// (a path that cannot be looked at is Missing).
ZemLocalKind zem_local_kind(const std::string& path);

// "a directory", "a FIFO", "a character device", ... for a message.
const char* zem_local_kind_text(ZemLocalKind kind);

// A local file being written: the sink a fetch writes into.
class ZemLocalOutput final : public CmdFileSink {
   public:
    ZemLocalOutput();
    ~ZemLocalOutput() override;  // discards what was not committed
    ZemLocalOutput(const ZemLocalOutput&) = delete;
    ZemLocalOutput& operator=(const ZemLocalOutput&) = delete;

    // Opens `target` for writing (see the top of this file). A regular file that is there is
    // replaced at the commit only when `replace` is set. Returns 0, or the errno value: EEXIST
    // (a file is there and `replace` is not set), EISDIR (a directory), ENOTSUP (a block
    // device or a socket), ELOOP, ENOENT (a directory on the way is missing), EACCES, ...
    int open(const std::string& target, bool replace);

    // Hands the bytes to the system before it returns, so a full disk shows at once. False
    // when they could not be written (error() says why).
    bool write(const std::uint8_t* data, std::size_t length) override;

    // Ends the file: a regular file is put on the disk (fsync) and renamed into place
    // (refusing with EEXIST, without `replace`, a file that appeared meanwhile); a stream is
    // closed. Returns 0 or the errno value; on failure nothing of the new file is left. May
    // run on another thread than the one that wrote.
    int commit();

    // Drops what was written to a regular file; a stream is closed (what went through stays
    // gone). Safe to call twice.
    void discard();

    bool is_stream() const { return fd_ >= 0; }
    // The file written: the target after its links ("-" for standard output).
    const std::string& path() const { return path_; }
    std::uint64_t bytes() const { return bytes_; }
    // The errno value of the first failed write, 0 when none failed.
    int error() const { return error_; }

   private:
    std::unique_ptr<PlatOutputFile> file_;
    int fd_ = -1;  // a stream's own descriptor (a duplicate for standard output)
    bool replace_ = false;
    std::string path_;
    std::uint64_t bytes_ = 0;
    int error_ = 0;
};

// A local file being read: the source a send reads. Only regular files and standard input
// ("-") are read; links are followed.
class ZemLocalInput {
   public:
    ZemLocalInput() = default;
    ~ZemLocalInput();
    ZemLocalInput(const ZemLocalInput&) = delete;
    ZemLocalInput& operator=(const ZemLocalInput&) = delete;

    // Opens `source`. Returns 0, or the errno value: ENOENT, EISDIR (a directory), ENOTSUP
    // (a FIFO, a device or a socket: zem_local_kind says which), EACCES, ...
    int open(const std::string& source);

    std::FILE* stream() const { return stream_; }
    // The file's size when it is a regular file; -1 for standard input.
    std::int64_t size() const { return size_; }
    void close();

   private:
    std::FILE* stream_ = nullptr;
    bool own_ = false;
    std::int64_t size_ = -1;
};
