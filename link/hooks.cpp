// SPDX-License-Identifier: Apache-2.0
// The progress hooks that the long remote operations call after each block. The library's
// hooks hand the progress values to the program's observer, if any, and stop the operation
// when the user pressed ESC; any other waiting key is read and dropped.
#include "link/link.h"
#include "platform/keyboard.h"

namespace {

LinkProgressFn progress_observer = nullptr;

void report(LinkProgressKind kind, std::uint32_t count, std::uint32_t bytes) {
    if (progress_observer) progress_observer(LinkProgress{kind, count, bytes});
}

int escape_pressed() {
    if (!link_key_waiting()) return 0;
    return link_read_key() == kPlatKeyEscape ? 1 : 0;
}

}  // namespace

void link_set_progress_observer(LinkProgressFn observer) {
    progress_observer = observer;
}

int link_hook_dir(std::uint16_t entries, std::uint32_t bytes) {
    report(LinkProgressKind::kDirectory, entries, bytes);
    return escape_pressed();
}

int link_hook_file(std::uint16_t lines, std::uint32_t bytes, const std::uint8_t*) {
    report(LinkProgressKind::kFile, lines, bytes);
    return escape_pressed();
}

int link_hook_screen(std::uint16_t telegrams) {
    report(LinkProgressKind::kScreen, telegrams, 0);
    return escape_pressed();
}

int link_hook_labels(std::uint16_t records) {
    report(LinkProgressKind::kLabels, records, 0);
    return escape_pressed();
}

int link_hook_program(std::uint16_t lines, std::uint32_t bytes, const char*) {
    report(LinkProgressKind::kProgram, lines, bytes);
    return escape_pressed();
}

// The screen-element transfer cannot be broken off.
int link_hook_elements() {
    return 0;
}
