// SPDX-License-Identifier: Apache-2.0
// The LB record queue: its capacity of 127 records, order across the wrap, the byte order
// of each kind's numbers, and what a closed queue gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "remote/byte_order.h"
#include "remote/lb_queue.h"

namespace {

// A record as the control sends it: every byte its own value, so a byte moved or turned
// where it should not be shows.
std::vector<std::uint8_t> wire_record(std::uint8_t kind, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> record(kCmdLbRecordSize);
    for (std::size_t i = 0; i < record.size(); ++i) {
        // Seed 0 gives the bytes 1, 2, 3 and so on, and a sum over 255 wraps to 0. The kind is set
        // afterwards because it overwrites one byte of the pattern.
        record[i] = static_cast<std::uint8_t>(seed + i + 1);
    }
    record[kCmdLbKindOffset] = kind;
    return record;
}

class LbQueue : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_EQ(cmd_lb_queue_open(), 0); }
    void TearDown() override { cmd_lb_queue_close(); }
};

TEST_F(LbQueue, HoldsAtMost127Records) {
    const auto record = wire_record(7);
    for (int i = 0; i < 127; ++i) ASSERT_EQ(cmd_lb_queue_put(record.data()), 0) << i;
    EXPECT_EQ(cmd_lb_queue_put(record.data()), 1);
    LbRecord out;
    EXPECT_EQ(cmd_lb_queue_get(out), 0);
    // The one record taken out made room for exactly one: 126 and this one are 127 again, so the
    // next put is refused.
    EXPECT_EQ(cmd_lb_queue_put(record.data()), 0);
    EXPECT_EQ(cmd_lb_queue_put(record.data()), 1);
}

TEST_F(LbQueue, RecordsComeOutInOrderAcrossTheWrap) {
    LbRecord out;
    EXPECT_EQ(cmd_lb_queue_get(out), 1);
    // 200 records are more than the 127 the queue holds, so its positions must wrap at least once
    // although it holds one record at a time.
    for (int i = 0; i < 200; ++i) {
        // A new seed for each turn tells the records apart, so one left over from an earlier turn
        // would not match.
        auto record = wire_record(7, static_cast<std::uint8_t>(i));
        ASSERT_EQ(cmd_lb_queue_put(record.data()), 0) << i;
        ASSERT_EQ(cmd_lb_queue_get(out), 0) << i;
        // Bytes 0 to 3 are turned into host order; the rest come out as they went in.
        EXPECT_EQ(cmd_lb_record_number(out), cmd_get_be32(record.data())) << i;
        EXPECT_EQ(0, std::memcmp(out.bytes + 4, record.data() + 4, kCmdLbRecordSize - 4)) << i;
    }
    EXPECT_EQ(cmd_lb_queue_get(out), 1);
}

TEST_F(LbQueue, EachKindHasItsNumbersTurnedAndNothingElse) {
    struct Case {
        std::uint8_t kind;
        std::vector<std::size_t> shorts;
        std::vector<std::size_t> longs;
    };
    // With the loop below, the longs lie at 6, 10 to 34 and at 38, 42 to 66. The shorts at 70, 72
    // and 74 and the long at 76 follow without a gap.
    std::vector<std::size_t> table_longs = {0, 76};
    for (std::size_t i = 0; i < 8; ++i) {
        table_longs.push_back(6 + 4 * i);
        table_longs.push_back(38 + 4 * i);
    }
    const Case cases[] = {
        {7, {}, {0}},
        {5, {6}, {0}},
        {3, {70, 72, 74}, table_longs},
    };
    for (const Case& c : cases) {
        const auto wire = wire_record(c.kind);
        ASSERT_EQ(cmd_lb_queue_put(wire.data()), 0);
        LbRecord out;
        ASSERT_EQ(cmd_lb_queue_get(out), 0);
        EXPECT_EQ(cmd_lb_record_kind(out), c.kind);

        std::vector<bool> number(kCmdLbRecordSize, false);
        for (std::size_t at : c.shorts) {
            // The wire is read as big-endian and the record in host order, so the check holds on
            // either kind of host. Offset 70 carries the bytes 71 and 72, which is 0x4748.
            EXPECT_EQ(cmd_get_host16(out.bytes + at), cmd_get_be16(wire.data() + at))
                << "kind " << int{c.kind} << " offset " << at;
            number[at] = number[at + 1] = true;
        }
        for (std::size_t at : c.longs) {
            EXPECT_EQ(cmd_get_host32(out.bytes + at), cmd_get_be32(wire.data() + at))
                << "kind " << int{c.kind} << " offset " << at;
            for (std::size_t i = 0; i < 4; ++i) number[at + i] = true;
        }
        for (std::size_t i = 0; i < kCmdLbRecordSize; ++i) {
            // Bytes outside the listed numbers must be unchanged, which catches a kind whose
            // record is turned by another kind's layout.
            if (!number[i]) {
                EXPECT_EQ(out.bytes[i], wire[i]) << "kind " << int{c.kind} << " byte " << i;
            }
        }
    }
}

TEST(LbQueueClosed, PutAndGetGiveOneUntilOpened) {
    const auto record = wire_record(7);
    LbRecord out;
    // This test runs without the fixture, which would open the queue, and closes it first so that
    // it does not depend on what ran before.
    cmd_lb_queue_close();
    EXPECT_EQ(cmd_lb_queue_put(record.data()), 1);
    EXPECT_EQ(cmd_lb_queue_get(out), 1);

    // Opening an open queue empties it.
    ASSERT_EQ(cmd_lb_queue_open(), 0);
    ASSERT_EQ(cmd_lb_queue_put(record.data()), 0);
    ASSERT_EQ(cmd_lb_queue_open(), 0);
    EXPECT_EQ(cmd_lb_queue_get(out), 1);
    ASSERT_EQ(cmd_lb_queue_put(record.data()), 0);
    EXPECT_EQ(cmd_lb_queue_get(out), 0);

    cmd_lb_queue_close();
    EXPECT_EQ(cmd_lb_queue_put(record.data()), 1);
    EXPECT_EQ(cmd_lb_queue_get(out), 1);
}

}  // namespace
