// SPDX-License-Identifier: Apache-2.0
#include "remote/serve_answer.h"

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/request.h"

// Turns local failures into error answers and takes names out of raw requests, so that the answers
// share one set of bounds and code rules.
std::uint16_t cmd_serve_refuse(std::uint16_t code) {
    std::uint16_t sent = link_send_error(code);
    return sent != kLinkOk ? sent : code;
}

std::uint16_t cmd_serve_code(LocError error, std::uint16_t refused) {
    return error == LocError::TooLong ? kCtlBadFileName : refused;
}

const char* cmd_serve_name_at(const std::uint8_t* request, std::size_t length, std::size_t offset,
                              std::size_t& next) {
    if (!request || offset >= length) return nullptr;
    // The search stops at the telegram's end, so a missing zero byte is never looked for beyond
    // it.
    const void* zero = std::memchr(request + offset, 0, length - offset);
    if (!zero) return nullptr;
    std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - request);
    // The zero byte is not counted: 79 characters from offset 4 end at 83 and set next to 84,
    // while 80 characters are refused with next untouched.
    if (end - offset > kCmdNameLength) return nullptr;
    next = end + 1;
    return reinterpret_cast<const char*>(request + offset);
}
