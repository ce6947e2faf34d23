// SPDX-License-Identifier: Apache-2.0
// What a tool tells its user when the serial port cannot be opened: which device it tried, the
// system's reason and what usually helps, in one line on standard error beside the tool's own
// error message.
#pragma once

// After link_open gave 14 for `port_name`: prints
//     <program>: cannot open <device> (<port name>): <reason>[; <hint>]
// on standard error. `setting` names what chose the device, for the hints ("ZEM_COM2",
// "--device"); null stands for the port's ZEM_COM<n> variable. Errors: none; prints nothing
// when no device was tried (a port name that is no COM1 to COM4).
void tool_explain_open_failure(const char* program, const char* port_name, const char* setting);
