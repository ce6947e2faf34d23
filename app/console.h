// SPDX-License-Identifier: Apache-2.0
// What the erase tool needs to know of its console: whether standard input and standard output
// are terminals, and clearing the screen of one.
#pragma once

bool app_stdin_is_terminal();
bool app_stdout_is_terminal();

// Clears the screen when standard output is a terminal; does nothing otherwise, so that output
// into a file or a pipe holds only the tool's text.
void app_clear_screen();
