// SPDX-License-Identifier: Apache-2.0
// What the three examples share: the connection to the control and the text of a result. Copy
// it with them; they include it from their own directory.
//
// The library's COM1 is the serial device that the environment variable ZEM_COM1 names (for
// example ZEM_COM1=/dev/ttyUSB0, or a device server's socket://host:port); without it, the
// first serial port of the machine. The control's rate is found by probing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "link/errors.h"
#include "link/link.h"
#include "remote/access.h"

// Prints "program: what: the code's text" on standard error.
inline void example_report(const char* program, const char* what, std::uint16_t code) {
    const char* text = code == kLinkErrorText ? link_error_text : link_error_message(code);
    std::fprintf(stderr, "%s: %s: %s (%u)\n", program, what, text ? text : "error",
                 static_cast<unsigned>(code));
}

// Opens COM1 at the control's rate and logs in with `login`. Returns 0, or the code after it
// has reported it (the line is closed again).
inline std::uint16_t example_open(const char* program, const char* login) {
    std::int32_t baud = 0;  // found by probing
    std::uint16_t result = link_open("COM1", 0, baud, 'N');
    if (result != kLinkOk) {
        example_report(program, "cannot reach the control", result);
        return result;
    }
    result = cmd_login(login);
    if (result != kLinkOk) {
        example_report(program, "login refused", result);
        if (!link_line_failed(result)) cmd_logout(nullptr);
        link_close();
    }
    return result;
}

// Logs out (unless the line failed: nothing reaches the control then) and closes COM1.
inline void example_close(std::uint16_t result) {
    if (!link_line_failed(result)) cmd_logout(nullptr);
    link_close();
}
