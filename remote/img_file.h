// SPDX-License-Identifier: Apache-2.0
// An image file being written: its bytes go to a temporary file beside the target, which takes
// the target's name only when finish() succeeds, so a dump that fails leaves no partial image
// and keeps the file that was there. Every image file of the screen dumps is written through
// this one class.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/output_file.h"
#include "remote/img_stream.h"

class ImgFileStream final : public ImgStream {
   public:
    // The file takes at most `limit` bytes: a put past it fails.
    explicit ImgFileStream(std::size_t limit) : limit_(limit) {}

    // Starts the file `path`. Returns false when it cannot be created.
    bool create(const char* path);

    bool put(const std::uint8_t* data, std::size_t count) override;

    // Completes the file under its name. Returns false when a write, the flush to the disk or
    // the close failed; the file is then gone.
    bool finish();

    // Drops the file; the target stays as it was.
    void discard() { file_.discard(); }

    // The OS error number of the first failure, 0 when there was none (or the limit failed).
    int os_error() const { return file_.error(); }

   private:
    PlatOutputFile file_;
    std::size_t limit_;
    std::size_t written_ = 0;
    bool failed_ = false;
};
