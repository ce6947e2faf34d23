// SPDX-License-Identifier: Apache-2.0
// LB records from the simulated control: announced with M_LB, read as an S_LB series into the
// record queue with their numbers turned into host order, from a start value on, and a series
// longer than the queue broken off.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "remote/access.h"
#include "remote/lb_queue.h"
#include "remote/lb_records.h"
#include "remote/request.h"
#include "testkit/bytes.h"
#include "tests/e2e/sim_link.h"

namespace {

void put_wire32(Bytes& r, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put_wire16(Bytes& r, std::size_t at, std::uint16_t v) {
    r[at] = static_cast<std::uint8_t>(v >> 8);
    r[at + 1] = static_cast<std::uint8_t>(v);
}
template <typename Number>
void put_native(Bytes& r, std::size_t at, Number v) {
    std::memcpy(r.data() + at, &v, sizeof v);
}

// A record as it travels, and as the queue must hand it out: the numbers of its kind in the
// host's own order, every other byte as it came.
struct Record {
    Bytes wire = Bytes(kCmdLbRecordSize);
    Bytes host = Bytes(kCmdLbRecordSize);
};

Record make_record(std::uint32_t number, std::uint8_t kind) {
    Record r;
    for (std::size_t i = 5; i < kCmdLbRecordSize; ++i) r.wire[i] = static_cast<std::uint8_t>(i);
    r.wire[4] = kind;
    put_wire32(r.wire, 0, number);
    r.host = r.wire;
    put_native(r.host, 0, number);
    if (kind == 5) {
        put_wire16(r.wire, 6, 0x1234);
        put_native(r.host, 6, std::uint16_t{0x1234});
    }
    if (kind == 3) {
        for (std::uint32_t i = 0; i < 16; ++i) {
            put_wire32(r.wire, 6 + 4 * i, number * 1000 + i);
            put_native(r.host, 6 + 4 * i, number * 1000 + i);
        }
        for (std::uint16_t i = 0; i < 3; ++i) {
            put_wire16(r.wire, 70 + 2 * i, static_cast<std::uint16_t>(0xa100 + i));
            put_native(r.host, 70 + 2 * i, static_cast<std::uint16_t>(0xa100 + i));
        }
        put_wire32(r.wire, 76, 0xa0b0c0d0);
        put_native(r.host, 76, std::uint32_t{0xa0b0c0d0});
    }
    return r;
}

class LbRecordsE2e : public SimLinkTest {
   protected:
    std::string write_records(const std::vector<Record>& records) {
        const std::string path = root_.path() + "/records.lb";
        std::ofstream out(path, std::ios::binary);
        for (const Record& r : records) {
            out.write(reinterpret_cast<const char*>(r.wire.data()),
                      static_cast<std::streamsize>(r.wire.size()));
        }
        return path;
    }

    // Everything the queue holds, oldest first.
    static std::vector<Bytes> take_all() {
        std::vector<Bytes> taken;
        LbRecord out;
        while (cmd_lb_queue_get(out) == kLinkOk) {
            taken.emplace_back(out.bytes, out.bytes + kCmdLbRecordSize);
        }
        return taken;
    }

    void TearDown() override {
        cmd_lb_queue_close();
        cmd_options = 0;
        SimLinkTest::TearDown();
    }
};

TEST_F(LbRecordsE2e, AnnouncedRecordsReadIntoTheQueue) {
    const std::vector<Record> records = {make_record(10, 3), make_record(20, 5),
                                         make_record(30, 7)};
    SimControl sim({"--lb-file", write_records(records), "--unsolicited", "M_LB@0.2"},
                   root_.path());
    open_link(sim);
    ASSERT_EQ(cmd_login("DATA"), kLinkOk);
    EXPECT_TRUE(dispatch_until([] { return link_labels_changed != 0; }));

    ASSERT_EQ(cmd_lb_queue_open(), kLinkOk);
    ASSERT_EQ(cmd_read_lb_records(0), kLinkOk);
    EXPECT_EQ(take_all(), (std::vector<Bytes>{records[0].host, records[1].host, records[2].host}));

    // From a start value on: the control sends the records from number 20.
    cmd_options = kCmdLbStartOption;
    ASSERT_EQ(cmd_read_lb_records(20), kLinkOk);
    EXPECT_EQ(take_all(), (std::vector<Bytes>{records[1].host, records[2].host}));
    EXPECT_EQ(lines_with(sim, "PC>CTL R_LB"),
              (std::vector<std::string>{"PC>CTL R_LB", "PC>CTL R_LB 00000014"}));
    EXPECT_TRUE(sim.wait_for_line("SERIES S_LB sent 2 telegrams (172 bytes), T_FD", 5000));
}

// The queue holds 127 records: the 128th of the series is refused with T_BD 101.
TEST_F(LbRecordsE2e, SeriesLongerThanTheQueueIsBrokenOff) {
    std::vector<Record> records;
    for (std::uint32_t n = 1; n <= 130; ++n) records.push_back(make_record(n, 7));
    SimControl sim({"--lb-file", write_records(records)}, root_.path());
    open_link(sim);
    ASSERT_EQ(cmd_login("DATA"), kLinkOk);
    ASSERT_EQ(cmd_lb_queue_open(), kLinkOk);

    EXPECT_EQ(cmd_read_lb_records(0), kPcCannotStore);
    const std::vector<Bytes> taken = take_all();
    ASSERT_EQ(taken.size(), kCmdLbQueueSlots - 1);
    for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], records[i].host) << i;
    EXPECT_TRUE(
        sim.wait_for_line("SERIES S_LB broken off with T_BD 101 after 128 telegrams", 5000));
}

}  // namespace
