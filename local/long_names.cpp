// SPDX-License-Identifier: Apache-2.0
#include "local/long_names.h"

#include <cstring>

#include "platform/dos_path.h"

namespace {

bool is_name_separator(char c) {
    return c == '\\' || c == '/' || c == ':';
}

// The start of the path's final name and the position where the scan stopped (its first dot or
// its end).
void find_final_name(const char* path, std::size_t& start, std::size_t& stop) {
    start = 0;
    stop = 0;
    for (; path[stop] != '\0' && path[stop] != '.'; ++stop) {
        if (is_name_separator(path[stop])) start = stop + 1;
    }
}

}  // namespace

bool loc_name_is_long(const char* path) {
    std::size_t start = 0;
    std::size_t stop = 0;
    find_final_name(path, start, stop);
    return stop - start > kLocLongStem;
}

bool loc_long_path(char* out, std::size_t capacity, const char* path) {
    if (capacity == 0) return false;
    out[0] = '\0';
    std::size_t length = std::strlen(path);
    if (!loc_name_is_long(path)) {
        if (length >= capacity) return false;
        std::memcpy(out, path, length + 1);
        return true;
    }

    std::size_t start = 0;
    std::size_t stop = 0;
    find_final_name(path, start, stop);
    std::size_t split = start + kLocLongStem;
    std::size_t suffix = sizeof kLocLongDirSuffix - 1;
    // prefix and stem, ".$$D", "\", the rest of the name
    if (length + suffix + 1 >= capacity) return false;
    std::memcpy(out, path, split);
    std::memcpy(out + split, kLocLongDirSuffix, suffix);
    out[split + suffix] = '\\';
    std::memcpy(out + split + suffix + 1, path + split, length - split + 1);
    return true;
}

bool loc_is_long_dir_name(const char* name) {
    std::size_t suffix = sizeof kLocLongDirSuffix - 1;
    if (std::strlen(name) != kLocLongStem + suffix) return false;
    // The stem is cut from a base name, which ends at the first dot: it never holds one.
    if (std::memchr(name, '.', kLocLongStem)) return false;
    return plat_same_without_case(name + kLocLongStem, kLocLongDirSuffix);
}
