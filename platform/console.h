// SPDX-License-Identifier: Apache-2.0
// What the tools need to know of their console.
#pragma once

// True when standard input (standard output, standard error) is a terminal, not a pipe, a
// file or /dev/null.
bool plat_stdin_is_terminal();
bool plat_stdout_is_terminal();
bool plat_stderr_is_terminal();

// The width of the terminal on standard error in columns; 0 when it is no terminal or does
// not tell.
int plat_stderr_columns();
