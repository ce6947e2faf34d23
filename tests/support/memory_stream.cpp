// SPDX-License-Identifier: Apache-2.0
#include "tests/support/memory_stream.h"

#include <stdio.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>

namespace {

// Backs a read-only FILE with a heap copy of a string through fopencookie; fclose sets the
// caller's flag and frees the copy.
struct Source {
    std::string data;
    std::size_t at = 0;
    bool* closed = nullptr;
};

ssize_t read_source(void* cookie, char* buffer, size_t size) {
    auto* source = static_cast<Source*>(cookie);
    // At the end this is 0, which stdio takes as end of file. With 10 bytes and `at` 8, a request
    // for 4 gives 2.
    size_t count = std::min(size, source->data.size() - source->at);
    std::memcpy(buffer, source->data.data() + source->at, count);
    source->at += count;
    return static_cast<ssize_t>(count);
}

int close_source(void* cookie) {
    auto* source = static_cast<Source*>(cookie);
    if (source->closed) *source->closed = true;
    delete source;
    return 0;
}

}  // namespace

std::FILE* open_memory_stream(const std::string& data, bool* closed) {
    // close_source() writes through this pointer, so the flag must outlive the stream.
    if (closed) *closed = false;
    cookie_io_functions_t functions = {};
    functions.read = read_source;
    functions.close = close_source;
    return fopencookie(new Source{data, 0, closed}, "r", functions);
}
