// SPDX-License-Identifier: Apache-2.0
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

// Asks the system about the standard descriptors on each call and keeps no answer, so a later
// redirection or resized window is seen.
bool plat_stdin_is_terminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool plat_stdout_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool plat_stderr_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}

int plat_stderr_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}
