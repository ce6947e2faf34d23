// SPDX-License-Identifier: Apache-2.0
#include "app/access_code.h"

#include <cstdio>

// Leaves reading and checking to tool_read_access_code, printing only the problem text after a
// failure.
bool app_read_access_code(char* code) {
    char problem[160];
    if (tool_read_access_code(kAppAccessCodeVariable, code, problem, sizeof problem)) return true;
    std::printf("Error: %s\n", problem);
    return false;
}
