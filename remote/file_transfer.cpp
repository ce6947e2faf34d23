// SPDX-License-Identifier: Apache-2.0
#include "remote/file_transfer.h"

#include "link/errors.h"
#include "link/link.h"

std::uint16_t cmd_refuse_request(std::uint16_t code) {
    std::uint16_t sent = link_send_error(code);
    // A link failure outranks `code`: the refusal may not have reached the control.
    return sent != kLinkOk ? sent : code;
}
