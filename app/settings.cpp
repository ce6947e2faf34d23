// SPDX-License-Identifier: Apache-2.0
#include "app/settings.h"

#include <cstdio>

#include "tool/open_failure.h"

namespace {
// Room for the longest description of a setting that cannot be used, a path included.
constexpr std::size_t kProblemSize = 4200;
}  // namespace

bool app_read_reply_limit(std::uint16_t& seconds) {
    char problem[kProblemSize];
    if (tool_read_reply_limit(seconds, problem, sizeof problem)) return true;
    std::printf("Error: %s\n", problem);
    return false;
}

bool app_start_trace(const char* access_code) {
    char problem[kProblemSize];
    if (tool_start_trace(access_code, problem, sizeof problem)) return true;
    std::printf("Error: %s\n", problem);
    return false;
}

void app_explain_open_failure(const char* port_name) {
    tool_explain_open_failure("veldwipe", port_name, nullptr);
}
