// SPDX-License-Identifier: Apache-2.0
#include "remote/base_name.h"

// Moves the start past each separator in turn, so the last one decides.
const char* cmd_base_name(const char* path) {
    const char* base = path;
    for (const char* c = path; *c; ++c) {
        if (*c == '\\' || *c == '/') base = c + 1;
    }
    return base;
}
