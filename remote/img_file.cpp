// SPDX-License-Identifier: Apache-2.0
#include "remote/img_file.h"

bool ImgFileStream::create(const char* path) {
    written_ = 0;
    failed_ = false;
    return file_.create(path ? path : "") == 0;
}

bool ImgFileStream::put(const std::uint8_t* data, std::size_t count) {
    // Subtracting from the limit cannot wrap, as written_ stays within limit_, whereas adding
    // count to written_ could. One refused put makes later ones fail until create().
    if (failed_ || count > limit_ - written_ || !file_.write(data, count)) {
        failed_ = true;
        return false;
    }
    written_ += count;
    return true;
}

bool ImgFileStream::finish() {
    if (failed_) {
        file_.discard();
        return false;
    }
    return file_.commit() == 0;
}
