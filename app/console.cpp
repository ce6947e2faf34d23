// SPDX-License-Identifier: Apache-2.0
#include "app/console.h"

#include <cstdio>

#include "platform/console.h"

namespace {
// ANSI: cursor home, erase the whole screen.
constexpr char kClearScreen[] = "\x1b[H\x1b[2J";
}  // namespace

bool app_stdin_is_terminal() {
    return plat_stdin_is_terminal();
}

bool app_stdout_is_terminal() {
    return plat_stdout_is_terminal();
}

void app_clear_screen() {
    if (app_stdout_is_terminal()) std::fputs(kClearScreen, stdout);
}
