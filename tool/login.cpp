// SPDX-License-Identifier: Apache-2.0
#include "tool/login.h"

#include "link/errors.h"
#include "remote/access.h"

bool tool_session_over(std::uint16_t result) {
    return link_line_failed(result) || result == kLinkKeyPressed;
}

std::uint16_t tool_log_in(const char* name, const char* fallback) {
    std::uint16_t result = cmd_login(name);
    // The second result replaces the refusal, so a line that fails during the second try is still
    // reported to the caller.
    if (result == kCtlWrongPassword && fallback) result = cmd_login(fallback);
    return tool_session_over(result) ? result : kLinkOk;
}
