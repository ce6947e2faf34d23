// SPDX-License-Identifier: Apache-2.0
// Handing the control a parameter record (C_TP). The meaning of the record's fields is the
// control's; the PC lays the record out on the line, numbers big-endian, in one of three
// lengths that its kind decides.
#pragma once

#include <cstddef>
#include <cstdint>

// The record's bytes from offset 30 on: for kind 1, 24 bytes and then the data; for the other
// kinds (except 0), the data alone.
constexpr std::size_t kCmdTpRestSize = 222;
constexpr std::size_t kCmdTpKind1Extra = 24;
// The largest data length each kind can carry in one telegram.
constexpr std::uint16_t kCmdTpMaxDataKind1 = kCmdTpRestSize - kCmdTpKind1Extra;  // 198
constexpr std::uint16_t kCmdTpMaxData = kCmdTpRestSize;                          // 222

constexpr std::uint8_t kCmdTpKindShort = 0;     // only the first two bytes are sent
constexpr std::uint8_t kCmdTpKindExtended = 1;  // 24 bytes before the data

// The record with its numbers in host order. On the line its fields stand at these offsets:
// first 0, kind 1, bytes 2 to 17, number1 18 to 21, data_length 22 and 23, number2 24 and 25,
// number3 26 to 29, rest from 30 on.
struct TpRecord {
    std::uint8_t first = 0;
    std::uint8_t kind = 0;
    std::uint8_t bytes[16] = {};
    std::uint32_t number1 = 0;
    std::uint16_t data_length = 0;  // n: the data bytes at the end of `rest`
    std::uint16_t number2 = 0;
    std::uint32_t number3 = 0;
    std::uint8_t rest[kCmdTpRestSize] = {};
};

// Sends the record: kind 0 its first two bytes, kind 1 the 54 bytes of its fields and the
// 24 extra bytes and n data bytes, any other kind 30 bytes and n data bytes. The record is
// not changed. Returns 0 when the control answered T_OK.
// Errors: 50 and nothing sent for a data length that does not fit one telegram (over 198 for
// kind 1, over 222 for other kinds but 0); a link error; 21 for another reply; the control's
// error code; 255.
std::uint16_t cmd_tp_send(const TpRecord& record);
