#include "tool/session.h"

#include "link/errors.h"
#include "remote/access.h"

namespace {
// Codes below this one are failures of the link and the connection.
constexpr std::uint16_t kFirstControlCode = 20;
}  // namespace

bool tool_is_link_failure(std::uint16_t result) {
    return (result >= kLinkTimeout && result < kFirstControlCode) || result == kLinkUnexpected ||
           result == kLinkUnknownTelegram || result == kLinkKeyPressed;
}

std::uint16_t tool_log_in(const char* name, const char* fallback) {
    std::uint16_t result = cmd_login(name);
    if (result == kCtlWrongPassword && fallback) result = cmd_login(fallback);
    return tool_is_link_failure(result) ? result : kLinkOk;
}
