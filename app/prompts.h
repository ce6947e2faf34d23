// SPDX-License-Identifier: Apache-2.0
// The erase tool's dialogue: the Yes/No/All question before a file is erased, the error report,
// the fatal-error path that ends every failed run, and the end message.
#pragma once

#include <cstdint>

// Number of errors reported in this run.
extern std::uint16_t app_error_count;

// Asks whether to erase `file_name`, unless the entry's switch or an earlier "All" answer has
// decided already (then nothing is printed). Shows the entry's display lines and the question,
// and waits for Y, N or A in either case; other keys are ignored. "A" also erases all later
// entries without asking. At end of input the answer is No. Returns 1 to erase, 0 not to.
int app_confirm(const char* file_name);

// Counts one error and prints it on a line of its own: `text`, or "Error No: <code>" when
// there is none.
void app_report_error(std::uint16_t code, const char* text);

// Ends the run when `code` is not 0: reports the error once, logs out unless the line failed
// (link_line_failed), closes the connection and prints the end message.
// Returns true when it has ended the run; the caller then ends with exit code 1.
bool app_fatal(std::uint16_t code);

// Prints the end message.
void app_end_message();
