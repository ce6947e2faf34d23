// SPDX-License-Identifier: Apache-2.0
#include "tool/access_code.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tool/control_text.h"

// Both checks come before the copy, so on a refusal `code` and the mask set by an earlier read
// stay as they were.
bool tool_read_access_code(const char* variable, char* code, char* problem, std::size_t size) {
    const char* value = std::getenv(variable);
    if (!value || !*value) {
        std::snprintf(problem, size,
                      "no access code: set the environment variable %s to the control's access "
                      "code",
                      variable);
        return false;
    }
    // The bound counts the terminating zero: 79 characters pass and 80 are refused, which is what
    // lets the unbounded copy below fit.
    if (std::strlen(value) >= kToolAccessCodeSize) {
        std::snprintf(problem, size, "the access code in %s is longer than %zu characters",
                      variable, kToolAccessCodeSize - 1);
        return false;
    }
    std::strcpy(code, value);
    // Masked in every text of the control that is shown from now on.
    tool_control_text_mask(code);
    return true;
}
