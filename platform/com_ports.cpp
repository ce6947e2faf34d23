// SPDX-License-Identifier: Apache-2.0
#include "platform/com_ports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Two fixed tables, one entry per port index, keep what the setters chose; nothing locks them. The
// device path is worked out anew on each call, so a change of the environment shows as long as no
// path was chosen.
constexpr std::size_t kPathSize = 4096;
std::uint16_t base_words[kPlatComPorts] = {};
char chosen_paths[kPlatComPorts][kPathSize] = {};
}  // namespace

std::uint16_t plat_com_base_word(int index) {
    return (index >= 0 && index < kPlatComPorts) ? base_words[index] : 0;
}

void plat_set_com_base_word(int index, std::uint16_t word) {
    if (index >= 0 && index < kPlatComPorts) base_words[index] = word;
}

bool plat_com_device_path(int index, char* out, std::size_t size) {
    if (index < 0 || index >= kPlatComPorts || out == nullptr || size == 0) return false;
    char variable[16];
    std::snprintf(variable, sizeof variable, "ZEM_COM%d", index + 1);
    const char* path = chosen_paths[index][0] ? chosen_paths[index] : std::getenv(variable);
    int written = (path && *path) ? std::snprintf(out, size, "%s", path)
                                  : std::snprintf(out, size, "/dev/ttyS%d", index);
    // snprintf returns the length the whole path needs: /dev/ttyS0 needs 10, so a size of 8 leaves
    // 7 characters in out and gives false.
    return written >= 0 && static_cast<std::size_t>(written) < size;
}

bool plat_set_com_device_path(int index, const char* path) {
    if (index < 0 || index >= kPlatComPorts) return false;
    std::size_t length = path ? std::strlen(path) : 0;
    if (length >= kPathSize) return false;
    // Zeroing the whole entry supplies the terminator, as length is at most 4095.
    std::memset(chosen_paths[index], 0, kPathSize);
    if (length) std::memcpy(chosen_paths[index], path, length);
    return true;
}
