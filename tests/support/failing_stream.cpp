// SPDX-License-Identifier: Apache-2.0
#include "tests/support/failing_stream.h"

#include <errno.h>
#include <stdio.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>

namespace {

// Backs a read-only FILE with a heap copy of a string through fopencookie: reads move along the
// copy and then fail with EIO, and fclose frees it.
struct Source {
    std::string data;
    std::size_t at = 0;
};

ssize_t read_then_fail(void* cookie, char* buffer, size_t size) {
    auto* source = static_cast<Source*>(cookie);
    // Tested first, since returning 0 bytes would mean end of file to stdio. The last bytes are
    // still delivered; only the next call fails.
    if (source->at == source->data.size()) {
        errno = EIO;
        return -1;
    }
    size_t count = std::min(size, source->data.size() - source->at);
    std::memcpy(buffer, source->data.data() + source->at, count);
    source->at += count;
    return static_cast<ssize_t>(count);
}

int close_source(void* cookie) {
    delete static_cast<Source*>(cookie);
    return 0;
}

}  // namespace

std::FILE* open_failing_stream(const std::string& data) {
    cookie_io_functions_t functions = {};
    functions.read = read_then_fail;
    functions.close = close_source;
    return fopencookie(new Source{data, 0}, "r", functions);
}
