// SPDX-License-Identifier: Apache-2.0
// The queue of LB records: the records of an S_LB series wait here, their numbers turned into
// host order, until the application takes them out. A fixed ring of 128 slots holds at most
// 127 records; the application opens it before the records are read and closes it when done.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kCmdLbRecordSize = 86;
constexpr std::size_t kCmdLbQueueSlots = 128;

// Where the record's own numbers stand. Bytes 0 to 3 are a 32-bit number in every record;
// byte 4 is the kind, which decides which further bytes are numbers.
constexpr std::size_t kCmdLbNumberOffset = 0;
constexpr std::size_t kCmdLbKindOffset = 4;
constexpr std::uint8_t kCmdLbKindTable = 3;  // 16 32-bit numbers, 3 16-bit, one 32-bit
constexpr std::uint8_t kCmdLbKindShort = 5;  // one 16-bit number at byte 6

// One record as the queue keeps it: the 86 bytes as received, with the numbers of its kind in
// host order at their offsets (read them with cmd_get_host16 and cmd_get_host32 of
// remote/byte_order.h, or the accessors below).
struct LbRecord {
    std::uint8_t bytes[kCmdLbRecordSize];
};

// The record's 32-bit number (bytes 0 to 3) and its kind (byte 4).
std::uint32_t cmd_lb_record_number(const LbRecord& record);
std::uint8_t cmd_lb_record_kind(const LbRecord& record);

// Opens an empty queue; an open queue is emptied and keeps its block. Returns 0.
// Errors: 1 when no memory could be had (the queue stays closed).
std::uint16_t cmd_lb_queue_open();

// Stores the 86 bytes that follow an S_LB's mnemonic, turning the record's numbers from the
// wire's big-endian order into host order. Returns 0.
// Errors: 1 when the queue is full (127 records) or not open; nothing is stored.
std::uint16_t cmd_lb_queue_put(const std::uint8_t record[kCmdLbRecordSize]);

// Takes the oldest record out into `out`. Returns 0.
// Errors: 1 when the queue is empty or not open; `out` is untouched.
std::uint16_t cmd_lb_queue_get(LbRecord& out);

// Frees the queue's block; put and get give 1 until it is opened again.
void cmd_lb_queue_close();
