// SPDX-License-Identifier: Apache-2.0
#include "remote/tp_record.h"

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/byte_order.h"
#include "remote/request.h"

namespace {

// Sends one parameter record as a single request and hands back the result of the exchange. The
// length is worked out first, so a record whose data do not fit is refused before anything is
// built or sent. The whole record is then laid out behind the mnemonic, and the kind decides only
// how much of it goes out.
constexpr char kParameterRecord[] = "C_TP";

// Offsets of the fields in the record as it is sent (after the mnemonic).
constexpr std::size_t kFirst = 0;
constexpr std::size_t kKind = 1;
constexpr std::size_t kBytes = 2;
constexpr std::size_t kNumber1 = 18;
constexpr std::size_t kDataLength = 22;
constexpr std::size_t kNumber2 = 24;
constexpr std::size_t kNumber3 = 26;
constexpr std::size_t kRest = 30;
constexpr std::size_t kShortLength = 2;  // kind 0

constexpr std::size_t kRequestSize = kCmdMnemonicLength + kRest + kCmdTpRestSize;

// The record bytes sent after the mnemonic, or 0 when the data do not fit.
std::size_t record_length(const TpRecord& record) {
    if (record.kind == kCmdTpKindShort) return kShortLength;
    if (record.kind == kCmdTpKindExtended) {
        // The extra bytes are not counted in data_length: with 10 data bytes the record takes 30 +
        // 24 + 10 = 64, and at the limit of 198 it takes 252, just filling the buffer.
        if (record.data_length > kCmdTpMaxDataKind1) return 0;
        return kRest + kCmdTpKind1Extra + record.data_length;
    }
    if (record.data_length > kCmdTpMaxData) return 0;
    return kRest + record.data_length;
}

// Writes every field whatever the kind, so `out` must have room for kRest + kCmdTpRestSize bytes,
// even for a short record.
void lay_out(const TpRecord& record, std::uint8_t* out) {
    out[kFirst] = record.first;
    out[kKind] = record.kind;
    std::memcpy(out + kBytes, record.bytes, sizeof record.bytes);
    cmd_put_be32(out + kNumber1, record.number1);
    cmd_put_be16(out + kDataLength, record.data_length);
    cmd_put_be16(out + kNumber2, record.number2);
    cmd_put_be32(out + kNumber3, record.number3);
    std::memcpy(out + kRest, record.rest, sizeof record.rest);
}

}  // namespace

std::uint16_t cmd_tp_send(const TpRecord& record) {
    std::size_t length = record_length(record);
    // Zero can stand for failure because the shortest valid record has two bytes.
    if (length == 0) return kCtlBadParameter;
    std::uint8_t request[kRequestSize];
    std::memcpy(request, kParameterRecord, kCmdMnemonicLength);
    lay_out(record, request + kCmdMnemonicLength);

    cmd_expect_reply(cmd_reply_buffer, kCmdReplyOk);
    std::uint16_t capacity = kCmdReplyCapacity;
    return link_transact(request, static_cast<std::uint16_t>(kCmdMnemonicLength + length),
                         cmd_reply_buffer, capacity);
}
