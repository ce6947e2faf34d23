// SPDX-License-Identifier: Apache-2.0
// Where the image writers put their bytes: a file being written, or memory. A stream that has
// failed once takes nothing more, so a caller may write a whole image and look at the result
// of the last write, or of its own final check, only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ImgStream {
   public:
    virtual ~ImgStream() = default;

    // Appends `count` bytes. Returns false when they could not all be taken; from then on
    // every put fails.
    virtual bool put(const std::uint8_t* data, std::size_t count) = 0;
};

// An image held in memory, up to `limit` bytes: a put that would pass the limit takes
// nothing and fails, as does one for which no memory is left.
class ImgMemoryStream final : public ImgStream {
   public:
    explicit ImgMemoryStream(std::size_t limit) : limit_(limit) {}

    bool put(const std::uint8_t* data, std::size_t count) override;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool failed() const { return failed_; }

   private:
    std::size_t limit_;
    std::vector<std::uint8_t> bytes_;
    bool failed_ = false;
};
