// SPDX-License-Identifier: Apache-2.0
// The C_TP record: what each kind sends, numbers big-endian at their offsets, and data
// lengths that would not fit one telegram.
#include <gtest/gtest.h>

#include "link/errors.h"
#include "remote/tp_record.h"
#include "tests/remote/control_state_fixture.h"

namespace {

using TpRecordTest = ControlStateTest;

// Compares the C_TP telegrams of records filled with known patterns against telegrams put together
// by hand. The expected bytes are the mnemonic, wire_head() and the start of `rest`, and the
// record's kind decides how much of these is sent. wire_head() repeats the numbers that sample()
// sets, so the two must be changed together.
TpRecord sample(std::uint8_t kind, std::uint16_t data_length) {
    TpRecord record;
    record.first = 0xF1;
    record.kind = kind;
    for (std::size_t i = 0; i < sizeof record.bytes; ++i) {
        record.bytes[i] = static_cast<std::uint8_t>(0xB0 + i);
    }
    record.number1 = 0x11223344;
    record.data_length = data_length;
    record.number2 = 0x5566;
    record.number3 = 0x778899AA;
    for (std::size_t i = 0; i < sizeof record.rest; ++i) {
        record.rest[i] = static_cast<std::uint8_t>(i);
    }
    return record;
}

// The record's first 30 bytes as they go on the line.
Bytes wire_head(const TpRecord& record) {
    Bytes head = {record.first, record.kind};
    head.insert(head.end(), record.bytes, record.bytes + sizeof record.bytes);
    // Only the data length is taken from the record: 198 goes out as 0x00, 0xC6.
    Bytes numbers = {0x11,
                     0x22,
                     0x33,
                     0x44,
                     static_cast<std::uint8_t>(record.data_length >> 8),
                     static_cast<std::uint8_t>(record.data_length),
                     0x55,
                     0x66,
                     0x77,
                     0x88,
                     0x99,
                     0xAA};
    return concat({head, numbers});
}

TEST_F(TpRecordTest, EachKindSendsItsLength) {
    struct Case {
        std::uint8_t kind;
        std::uint16_t data_length;
        std::size_t rest_sent;  // bytes of `rest` after the 30-byte head
        std::size_t telegram_length;
    };
    // A telegram is 4 + 30 + rest_sent bytes: kind 1 with 5 data bytes gives 4 + 30 + 24 + 5 = 63.
    // Kind 1 sends 24 bytes more than kinds 2 and 9, so its data may reach 198 where kind 2
    // reaches 222; both then fill 256.
    const Case cases[] = {
        {1, 5, 24 + 5, 63}, {1, 0, 24, 58}, {1, 198, 24 + 198, 256},
        {2, 5, 5, 39},      {9, 0, 0, 34},  {2, 222, 222, 256},
    };
    for (const Case& c : cases) {
        control.received.clear();
        const TpRecord record = sample(c.kind, c.data_length);
        EXPECT_EQ(cmd_tp_send(record), 0) << int{c.kind} << " " << c.data_length;
        ASSERT_EQ(control.received.size(), 1u);
        const Bytes expected = concat(
            {bytes_of("C_TP"), wire_head(record), Bytes(record.rest, record.rest + c.rest_sent)});
        EXPECT_EQ(control.received[0], expected) << int{c.kind} << " " << c.data_length;
        EXPECT_EQ(control.received[0].size(), c.telegram_length);
        EXPECT_EQ(record.number1, 0x11223344u);  // the caller's record keeps host order
    }
}

TEST_F(TpRecordTest, KindZeroSendsItsFirstTwoBytesWhateverTheDataLength) {
    // A length of 60000 could not be sent, but kind 0 is not held to it and makes a telegram of 6
    // bytes.
    EXPECT_EQ(cmd_tp_send(sample(0, 60000)), 0);
    ASSERT_EQ(control.received.size(), 1u);
    EXPECT_EQ(control.received[0], concat({bytes_of("C_TP"), {0xF1, 0}}));
}

TEST_F(TpRecordTest, DataLengthsBeyondOneTelegramAreRefusedUnsent) {
    // Each of the first two is one byte over: 4 + 30 + 24 + 199 and 4 + 30 + 223 both make 257.
    // With 0xFFFF, adding 24 in 16 bits would wrap to 23 and seem to fit.
    EXPECT_EQ(cmd_tp_send(sample(1, 199)), 50);
    EXPECT_EQ(cmd_tp_send(sample(2, 223)), 50);
    EXPECT_EQ(cmd_tp_send(sample(1, 0xFFFF)), 50);
    EXPECT_TRUE(control.received.empty());

    // The code is the same 50, so the one telegram received is what tells this refusal from a
    // local one.
    control.answers = {{t_er(50)}};
    EXPECT_EQ(cmd_tp_send(sample(2, 1)), 50);  // the control's own refusal comes back
    EXPECT_EQ(control.received.size(), 1u);
}

}  // namespace
