// SPDX-License-Identifier: Apache-2.0
#include "tool/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/line_trace.h"

// Reads two environment variables, one into a number and one as the file for the line trace; unset
// and empty count alike as not given, and `problem` is written only on failure.
bool tool_read_reply_limit(std::uint16_t& seconds, char* problem, std::size_t size) {
    const char* value = std::getenv(kToolReplyLimitVariable);
    seconds = kToolDefaultReplyLimitS;
    if (!value || !*value) return true;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so a leftover value would refuse a
    // good number.
    errno = 0;
    unsigned long number = std::strtoul(value, &end, 10);
    // strtoul skips leading blanks and takes a sign, so the first character must be a digit: "-1"
    // is refused there, "60s" because `end` stops at the s.
    bool digits_only = *end == '\0' && value[0] >= '0' && value[0] <= '9';
    if (!digits_only || errno != 0 || number > 0xFFFF) {
        std::snprintf(problem, size, "%s must be a number of seconds from 0 (no limit) to 65535",
                      kToolReplyLimitVariable);
        return false;
    }
    seconds = static_cast<std::uint16_t>(number);
    return true;
}

bool tool_start_trace(const char* secret, char* problem, std::size_t size) {
    const char* path = std::getenv(kToolTraceVariable);
    if (!path || !*path) return true;
    if (secret) plat_trace_mask(secret);  // before the first byte can be written
    int error = 0;
    if (plat_trace_open(path, &error)) return true;
    std::snprintf(problem, size, "cannot write the line trace %s (%s): %s", path,
                  kToolTraceVariable, std::strerror(error));
    return false;
}
