// SPDX-License-Identifier: Apache-2.0
#include "display/display.h"
#include "platform/cp437.h"

// Converts byte by byte, copying a character's sequence only if the NUL still fits behind it: two
// 3-byte sequences need a capacity of 7.
std::size_t txt_to_utf8(const char* text, char* out, std::size_t capacity) {
    if (capacity == 0) return 0;
    std::size_t used = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        char bytes[kPlatCp437Utf8Max];
        std::size_t n = plat_cp437_to_utf8(static_cast<std::uint8_t>(*p), bytes);
        if (used + n + 1 > capacity) break;
        for (std::size_t i = 0; i < n; ++i) out[used++] = bytes[i];
    }
    out[used] = '\0';
    return used;
}
