// SPDX-License-Identifier: Apache-2.0
#include "remote/img_stream.h"

#include <new>

// Appends to the image in memory; comparing `count` with the room left, not a sum with the limit,
// avoids overflow.
bool ImgMemoryStream::put(const std::uint8_t* data, std::size_t count) {
    if (failed_ || count > limit_ - bytes_.size()) {
        failed_ = true;
        return false;
    }
    try {
        bytes_.insert(bytes_.end(), data, data + count);
    } catch (const std::bad_alloc&) {
        failed_ = true;
    }
    return !failed_;
}
