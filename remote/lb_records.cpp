// SPDX-License-Identifier: Apache-2.0
#include "remote/lb_records.h"

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/byte_order.h"
#include "remote/lb_queue.h"
#include "remote/request.h"
#include "remote/series.h"

namespace {

// Fetches a series of LB records from the control and feeds them to the record queue. The request
// opens the series, then each reply is checked, queued and counted before the next is asked for,
// until the series ends or an error stops it.
constexpr char kReadRecords[] = "R_LB";
constexpr char kRecordReply[] = "S_LB";
constexpr std::uint16_t kRecordTelegramLength = kCmdMnemonicLength + kCmdLbRecordSize;
constexpr std::uint16_t kStartRequestLength = kCmdMnemonicLength + 4;

// Takes one S_LB into the queue and asks the user's abort check. Returns 0 to go on, or the
// result of breaking the series off.
std::uint16_t take_record(const std::uint8_t* reply, std::uint16_t length, std::uint16_t count) {
    // Must come before the put, which copies a full record whatever the telegram's length.
    if (length < kRecordTelegramLength) return cmd_series_break(kLinkFormatError);
    if (cmd_lb_queue_put(reply + kCmdMnemonicLength) != 0) return cmd_series_break(kPcCannotStore);
    // Asked after the put, so a record stays in the queue even when the user breaks off at it.
    if (link_hook_labels(count) != 0) return cmd_series_break(kPcTransmissionBroken);
    return kLinkOk;
}

}  // namespace

std::uint16_t cmd_read_lb_records(std::uint32_t start) {
    std::uint8_t request[kStartRequestLength];
    std::memcpy(request, kReadRecords, kCmdMnemonicLength);
    std::uint16_t request_length = kCmdMnemonicLength;
    if (start != 0) {
        // Refused before the exchange, so nothing has gone out yet.
        if (cmd_options < kCmdLbStartOption) return kLinkFormatError;
        cmd_put_be32(request + kCmdMnemonicLength, start);
        request_length = kStartRequestLength;
    }

    std::uint8_t reply[kRecordTelegramLength];
    std::uint16_t length = 0;
    std::uint16_t result = cmd_series_exchange(request, request_length, kRecordReply, reply,
                                               kRecordTelegramLength, length);
    if (result != kLinkOk) return result;
    for (std::uint16_t count = 1;; ++count) {
        result = take_record(reply, length, count);
        if (result != kLinkOk) return result;
        result = cmd_series_next(kRecordReply, reply, kRecordTelegramLength, length);
        // Tested before the error check, so that the regular end of the series returns kLinkOk and
        // not the result that came with it.
        if (cmd_series_ended(result, reply, length)) return kLinkOk;
        if (result != kLinkOk) return result;
    }
}
