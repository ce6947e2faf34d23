// SPDX-License-Identifier: Apache-2.0
// Runs a piece of a test in a child process, for what ends a program (a signal, an exit) and
// must be seen from outside.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

// Runs `body` in a forked child, which ends with `_exit(fallback)` should `body` return.
// Returns the child's exit code; -1 when the fork failed or the child did not exit (a signal
// killed it).
template <typename Body>
int child_exit_code(Body body, int fallback = 126) {
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        body();
        ::_exit(fallback);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
