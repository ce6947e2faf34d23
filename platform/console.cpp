#include "platform/console.h"

#include <unistd.h>

bool plat_stdin_is_terminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool plat_stdout_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool plat_stderr_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}
