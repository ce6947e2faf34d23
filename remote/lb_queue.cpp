// SPDX-License-Identifier: Apache-2.0
#include "remote/lb_queue.h"

#include <cstring>
#include <memory>
#include <new>

#include "remote/byte_order.h"

namespace {

// Keeps LB records in one ring shared by all the functions here, between the code that receives
// them and the code that takes them out. Opening allocates the slots, putting copies a record into
// the write slot and turns its numbers to host order there, and getting copies the oldest one out
// as it stands. Put and get refuse until an open has succeeded.
constexpr std::uint16_t kQueueFull = 1;
constexpr std::uint16_t kQueueEmpty = 1;
constexpr std::uint16_t kNoMemory = 1;

// The numbers of a table record (kind 3): two runs of eight 32-bit numbers, three 16-bit
// numbers, one 32-bit number.
constexpr std::size_t kTableRun1 = 6;
// Follows the first run directly: 6 + 8 * 4 = 38, and this run ends at 70, where the 16-bit
// numbers begin.
constexpr std::size_t kTableRun2 = 38;
constexpr std::size_t kTableRunLength = 8;
constexpr std::size_t kTableShorts[] = {70, 72, 74};
constexpr std::size_t kTableLast = 76;
// The one 16-bit number of a short record (kind 5).
constexpr std::size_t kShortNumber = 6;

struct Queue {
    std::unique_ptr<LbRecord[]> slots;
    // The slot filled next, while `read` is the oldest record. Equal indexes mean empty, so one
    // slot stays free to tell a full ring from an empty one.
    std::size_t write = 0;
    std::size_t read = 0;
};
Queue queue;

std::size_t after(std::size_t slot) {
    return (slot + 1) % kCmdLbQueueSlots;
}

void to_host16(std::uint8_t* bytes) {
    cmd_put_host16(bytes, cmd_get_be16(bytes));
}

void to_host32(std::uint8_t* bytes) {
    cmd_put_host32(bytes, cmd_get_be32(bytes));
}

// Works in place and must run once per record: on a little-endian host a second pass would swap
// the numbers back. Kinds other than these two get only their first number turned.
void turn_numbers(std::uint8_t* record) {
    to_host32(record + kCmdLbNumberOffset);
    std::uint8_t kind = record[kCmdLbKindOffset];
    if (kind == kCmdLbKindShort) {
        to_host16(record + kShortNumber);
    } else if (kind == kCmdLbKindTable) {
        for (std::size_t i = 0; i < kTableRunLength; ++i) {
            to_host32(record + kTableRun1 + 4 * i);
            to_host32(record + kTableRun2 + 4 * i);
        }
        for (std::size_t offset : kTableShorts) to_host16(record + offset);
        to_host32(record + kTableLast);
    }
}

}  // namespace

std::uint32_t cmd_lb_record_number(const LbRecord& record) {
    return cmd_get_host32(record.bytes + kCmdLbNumberOffset);
}

std::uint8_t cmd_lb_record_kind(const LbRecord& record) {
    return record.bytes[kCmdLbKindOffset];
}

std::uint16_t cmd_lb_queue_open() {
    if (!queue.slots) {
        // The nothrow form gives null on failure, which becomes an error code instead of an
        // exception.
        queue.slots.reset(new (std::nothrow) LbRecord[kCmdLbQueueSlots]);
        if (!queue.slots) return kNoMemory;
    }
    queue.write = 0;
    queue.read = 0;
    return 0;
}

std::uint16_t cmd_lb_queue_put(const std::uint8_t record[kCmdLbRecordSize]) {
    // With write at 127 and read at 0, the next slot wraps to 0 and the ring counts as full.
    if (!queue.slots || after(queue.write) == queue.read) return kQueueFull;
    std::uint8_t* slot = queue.slots[queue.write].bytes;
    std::memcpy(slot, record, kCmdLbRecordSize);
    turn_numbers(slot);
    queue.write = after(queue.write);
    return 0;
}

std::uint16_t cmd_lb_queue_get(LbRecord& out) {
    if (!queue.slots || queue.read == queue.write) return kQueueEmpty;
    out = queue.slots[queue.read];
    queue.read = after(queue.read);
    return 0;
}

void cmd_lb_queue_close() {
    queue.slots.reset();
    queue.write = 0;
    queue.read = 0;
}
