// SPDX-License-Identifier: Apache-2.0
// Sending a telegram without awaiting a reply: the plain send, its short forms for the
// replies the PC gives the control, and the message telegrams that the control
// acknowledges later with X_OK or X_ER.
#include <cstring>

#include "link/errors.h"
#include "link/internal.h"
#include "link/link.h"

std::uint8_t link_tx_buffer[kLinkBufferSize] = {};

namespace {

constexpr std::uint8_t kErrorClassCode = 1;  // T_ER / T_BD class 1: an error number
constexpr std::uint16_t kShortLength = 4;
constexpr std::uint16_t kCodeLength = 6;

std::uint16_t send_coded(const char* mnemonic, std::uint16_t code) {
    std::memcpy(link_tx_buffer, mnemonic, kShortLength);
    link_tx_buffer[4] = kErrorClassCode;
    link_tx_buffer[5] = static_cast<std::uint8_t>(code & 0xFF);
    return link_send(link_tx_buffer, kCodeLength);
}

}  // namespace

std::uint16_t link_send(const std::uint8_t* telegram, std::uint16_t length) {
    for (;;) {
        std::uint16_t result = link_send_block(telegram, length);
        if (result != kLinkConflict) return result;
        // The control wants to send too: take its telegram first.
        std::uint8_t incoming[kLinkBufferSize] = {};
        std::uint16_t incoming_length = kLinkBufferSize;
        result = link_accept_block(incoming, incoming_length);
        if (result != kLinkOk) return result;
        if (!link_is_unsolicited(incoming, incoming_length)) return kLinkConflict;
        link_dispatch_unsolicited(incoming, incoming_length);  // unknown ones are passed over
    }
}

std::uint16_t link_send_ok() {
    static const std::uint8_t kOk[] = {'T', '_', 'O', 'K'};
    return link_send(kOk, kShortLength);
}

std::uint16_t link_send_x_ok() {
    static const std::uint8_t kXOk[] = {'X', '_', 'O', 'K'};
    return link_send(kXOk, kShortLength);
}

std::uint16_t link_send_error(std::uint16_t code) {
    return send_coded("T_ER", code);
}

std::uint16_t link_send_break(std::uint16_t code) {
    return send_coded("T_BD", code);
}

std::uint16_t link_send_message(const std::uint8_t* telegram, std::uint16_t length) {
    if (link_message_state != 0) {
        std::uint16_t pending = link_message_state;
        link_message_state = 0;
        return pending;
    }
    std::uint16_t result = link_send(telegram, length);
    if (result == kLinkOk) link_message_state = kLinkMessagePending;
    return result;
}

std::uint8_t link_query_message_state() {
    return link_message_state;
}

void link_clear_message_state() {
    link_message_state = 0;
}
