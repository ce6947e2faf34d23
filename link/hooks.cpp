// The progress hooks that the long remote operations call after each block. The library's
// hooks ignore the progress values and stop the operation when the user pressed ESC; any
// other waiting key is read and dropped.
#include "link/link.h"

namespace {

constexpr int kKeyEscape = 27;

int escape_pressed() {
    if (!link_key_waiting()) return 0;
    return link_read_key() == kKeyEscape ? 1 : 0;
}

}  // namespace

int link_hook_dir(std::uint16_t, std::uint32_t) {
    return escape_pressed();
}

int link_hook_file(std::uint16_t, std::uint32_t, const std::uint8_t*) {
    return escape_pressed();
}

int link_hook_screen(std::uint16_t) {
    return escape_pressed();
}

int link_hook_labels(std::uint16_t) {
    return escape_pressed();
}

int link_hook_program(std::uint16_t, std::uint32_t, const char*) {
    return escape_pressed();
}

// The screen-element transfer cannot be broken off.
int link_hook_elements() {
    return 0;
}
