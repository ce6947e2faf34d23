// SPDX-License-Identifier: Apache-2.0
// Reading LB records: the request with and without a start value, the series into the
// queue, and every way the series is broken off.
#include <gtest/gtest.h>

#include "link/errors.h"
#include "remote/byte_order.h"
#include "remote/lb_queue.h"
#include "remote/lb_records.h"
#include "tests/remote/control_state_fixture.h"

namespace {

class LbRecords : public ControlStateTest {
   protected:
    void SetUp() override {
        ControlStateTest::SetUp();
        // Nothing closes the queue after a test, but opening an open queue empties it, so no
        // record passes from one test to the next.
        ASSERT_EQ(cmd_lb_queue_open(), 0);
    }
};

// An S_LB whose record carries `number` in bytes 0 to 3 (big-endian), of kind 7.
Bytes s_lb(std::uint32_t number, std::size_t record_size = kCmdLbRecordSize) {
    Bytes record(record_size, 0x33);
    std::uint8_t be[4];
    cmd_put_be32(be, number);
    std::copy(be, be + 4, record.begin());
    // The guard lets a case ask for a record too short to hold a kind. The number is copied
    // without such a check, so record_size must be at least 4.
    if (record_size > kCmdLbKindOffset) record[kCmdLbKindOffset] = 7;
    return concat({bytes_of("S_LB"), record});
}

std::vector<std::uint32_t> drain_queue() {
    std::vector<std::uint32_t> numbers;
    LbRecord record;
    while (cmd_lb_queue_get(record) == 0) numbers.push_back(cmd_lb_record_number(record));
    return numbers;
}

TEST_F(LbRecords, StartValueIsSentOnlyWhenTheOptionsAllowIt) {
    struct Case {
        std::uint16_t options;
        std::uint32_t start;
        std::uint16_t result;
        Bytes sent;  // empty: nothing goes out
    };
    // A start of 0 sends the bare request under options 0 and 9. A start of 7 goes out as 0, 0, 0,
    // 7 under options 4, but under 3 it gives 20 and nothing is sent.
    const Case cases[] = {
        {0, 0, 0, bytes_of("R_LB")},
        {9, 0, 0, bytes_of("R_LB")},
        {4, 7, 0, concat({bytes_of("R_LB"), {0, 0, 0, 7}})},
        {5, 0x01020304, 0, concat({bytes_of("R_LB"), {1, 2, 3, 4}})},
        {3, 7, 20, {}},
    };
    for (const Case& c : cases) {
        control.received.clear();
        control.answers = {{s_lb(1)}, {kTfd}};
        cmd_options = c.options;
        EXPECT_EQ(cmd_read_lb_records(c.start), c.result) << c.options << " " << c.start;
        if (c.sent.empty()) {
            EXPECT_TRUE(control.received.empty());
        } else {
            ASSERT_FALSE(control.received.empty());
            EXPECT_EQ(control.received[0], c.sent);
        }
        // The refused case uses none of its answers and the others leave a record in the queue.
        // Both are cleared so that the next case starts empty.
        control.answers.clear();
        drain_queue();
    }
}

TEST_F(LbRecords, SeriesEndsInTheQueue) {
    control.answers = {{s_lb(0x0A0B0C0D)}, {s_lb(2)}, {s_lb(3)}, {kTfd}};
    EXPECT_EQ(cmd_read_lb_records(0), 0);
    // Each of the three records is acknowledged with T_OK, and the kTfd that closes the series
    // gets no answer.
    EXPECT_EQ(control.mnemonics(), (std::vector<std::string>{"R_LB", "T_OK", "T_OK", "T_OK"}));
    EXPECT_EQ(drain_queue(), (std::vector<std::uint32_t>{0x0A0B0C0D, 2, 3}));
}

TEST_F(LbRecords, ControlWithoutRecordsAnswersAtOnceWithTfd) {
    control.answers = {{kTfd}};
    // The same telegram that ends a series with 0 after a record gives 21 when it is the first
    // reply.
    EXPECT_EQ(cmd_read_lb_records(0), 21);
    EXPECT_TRUE(drain_queue().empty());
}

TEST_F(LbRecords, FullQueueBreaksTheSeriesOff) {
    const Bytes record(kCmdLbRecordSize, 0);
    // 126 records leave one free place, so number 127 is stored and number 128 finds the queue
    // full. Their numbers are 0, which sets them apart from the one that came over the line.
    for (int i = 0; i < 126; ++i) ASSERT_EQ(cmd_lb_queue_put(record.data()), 0);
    control.answers = {{s_lb(127)}, {s_lb(128)}, {kTfd}};
    EXPECT_EQ(cmd_read_lb_records(0), 101);
    ASSERT_EQ(control.received.size(), 3u);
    EXPECT_EQ(control.received[2], t_bd(101));
    auto numbers = drain_queue();
    ASSERT_EQ(numbers.size(), 127u);
    EXPECT_EQ(numbers.back(), 127u);
}

TEST_F(LbRecords, ClosedQueueBreaksTheSeriesOff) {
    cmd_lb_queue_close();
    control.answers = {{s_lb(1)}};
    EXPECT_EQ(cmd_read_lb_records(0), 101);
    EXPECT_EQ(control.received.back(), t_bd(101));
}

TEST_F(LbRecords, EscapeBreaksTheSeriesOffAfterTheRecordThatCame) {
    keys->press('x');  // another key is read and passed over
    control.answers = {{s_lb(1)}, {s_lb(2)}, {kTfd}};
    control.on_received = [&](const Bytes& request) {
        // The key goes down at the acknowledgement of record 1, so record 2 is already on its way.
        // It is still stored before the break is sent.
        if (request == kTok) keys->press(27);
    };
    EXPECT_EQ(cmd_read_lb_records(0), 111);
    EXPECT_EQ(control.received.back(), t_bd(111));
    EXPECT_EQ(drain_queue(), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(LbRecords, MalformedOrRefusedRepliesEndTheSeries) {
    struct Case {
        const char* what;
        Bytes second;  // the reply after the first record
        std::uint16_t result;
        Bytes last_sent;
    };
    // A record that is too short is answered with a break carrying 20. In the other cases nothing
    // more is sent, so the last telegram is still the T_OK for the first record.
    const Case cases[] = {
        {"record a byte short", s_lb(2, kCmdLbRecordSize - 1), 20, t_bd(20)},
        {"bare S_LB", bytes_of("S_LB"), 20, t_bd(20)},
        {"record a byte long", s_lb(2, kCmdLbRecordSize + 1), 5, kTok},
        {"refused", t_er(46), 46, kTok},
        {"another telegram", bytes_of("S_ST"), 21, kTok},
    };
    for (const Case& c : cases) {
        control.received.clear();
        control.answers = {{s_lb(1)}, {c.second}};
        EXPECT_EQ(cmd_read_lb_records(0), c.result) << c.what;
        EXPECT_EQ(control.received.back(), c.last_sent) << c.what;
        EXPECT_EQ(drain_queue(), (std::vector<std::uint32_t>{1})) << c.what;
    }
}

}  // namespace
