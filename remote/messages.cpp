// SPDX-License-Identifier: Apache-2.0
#include "remote/messages.h"

#include <cstring>

#include "link/link.h"
#include "remote/byte_order.h"
#include "remote/request.h"

namespace {

// Builds the PC's two kinds of message, a number or a text, and hands them to the link to send.
// Both start with the mnemonic and a class byte; what follows depends on the class.
constexpr char kMessage[] = "X_PC";
constexpr std::uint8_t kValueClass = 1;
constexpr std::uint8_t kTextClass = 2;
constexpr std::size_t kClassOffset = kCmdMnemonicLength;
constexpr std::size_t kFillOffset = kClassOffset + 1;  // value messages: not looked at
constexpr std::size_t kValueOffset = kClassOffset + 2;
// Text follows the class byte directly, at 5, with no fill byte; a value starts at 6.
constexpr std::size_t kTextOffset = kClassOffset + 1;
constexpr std::uint16_t kValueLength = kValueOffset + 4;
constexpr std::size_t kTextMessageSize = kTextOffset + kCmdMessageTextLength + 1;

}  // namespace

std::uint16_t cmd_pc_value(std::int16_t value) {
    std::uint8_t message[kValueLength];
    std::memcpy(message, kMessage, kCmdMnemonicLength);
    message[kClassOffset] = kValueClass;
    message[kFillOffset] = 0;
    // Widening through int32_t keeps the sign: -2 goes out as FF FF FF FE.
    cmd_put_be32(message + kValueOffset, static_cast<std::uint32_t>(std::int32_t{value}));
    return link_send_message(message, kValueLength);
}

std::uint16_t cmd_pc_text(const char* text) {
    if (!text) text = "";
    std::uint8_t message[kTextMessageSize];
    std::memcpy(message, kMessage, kCmdMnemonicLength);
    message[kClassOffset] = kTextClass;
    std::size_t length = cmd_text_length(text, kCmdMessageTextLength);
    std::memcpy(message + kTextOffset, text, length);
    // The copy leaves out the terminator, so a text cut at the limit still ends in a zero byte.
    message[kTextOffset + length] = '\0';
    return link_send_message(message, static_cast<std::uint16_t>(kTextOffset + length + 1));
}
