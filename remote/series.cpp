// SPDX-License-Identifier: Apache-2.0
#include "remote/series.h"

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/request.h"

namespace {

// Runs a reply of many telegrams one exchange at a time. The caller opens with its own request
// through cmd_series_exchange, repeats cmd_series_next until cmd_series_ended recognises the
// closing telegram, or gives up with cmd_series_break. Nothing is kept here between calls, so the
// caller carries the buffer, length and result from one to the next.
constexpr char kEndOfSeries[] = "T_FD";

}  // namespace

std::uint16_t cmd_series_exchange(const std::uint8_t* request, std::uint16_t request_length,
                                  const char* mnemonic, std::uint8_t* reply, std::uint16_t capacity,
                                  std::uint16_t& reply_length) {
    cmd_expect_reply(reply, mnemonic);
    // link_transact takes the buffer's room and returns the received length in the same variable,
    // so a short length left from the last telegram must not stand in for the capacity.
    reply_length = capacity;
    return link_transact(request, request_length, reply, reply_length);
}

std::uint16_t cmd_series_next(const char* mnemonic, std::uint8_t* reply, std::uint16_t capacity,
                              std::uint16_t& reply_length) {
    // Single characters rather than a string literal, so that sizeof gives 4 and no zero byte is
    // sent.
    static const std::uint8_t kOk[] = {'T', '_', 'O', 'K'};
    return cmd_series_exchange(kOk, sizeof kOk, mnemonic, reply, capacity, reply_length);
}

bool cmd_series_ended(std::uint16_t result, const std::uint8_t* reply, std::uint16_t reply_length) {
    return result == kLinkUnexpected && reply_length >= kCmdMnemonicLength &&
           std::memcmp(reply, kEndOfSeries, kCmdMnemonicLength) == 0;
}

std::uint16_t cmd_series_break(std::uint16_t code) {
    std::uint16_t sent = link_send_break(code);
    return sent != kLinkOk ? sent : code;
}
