// SPDX-License-Identifier: Apache-2.0
// The status requests against the simulated control: the status word set and read back, the
// small requests beside it, and the M_TD data notices that the status word switches on and
// off.
#include <gtest/gtest.h>

#include <memory>

#include "remote/access.h"
#include "remote/memory_block.h"
#include "remote/status.h"
#include "remote/td_capture.h"
#include "testkit/bytes.h"
#include "tests/e2e/sim_link.h"

namespace {

class StatusE2e : public SimLinkTest {};

TEST_F(StatusE2e, StatusWordSetAndReadBack) {
    SimControl sim({"--status-word", "4660"}, root_.path());
    open_link(sim);
    std::uint16_t word = 1;
    std::uint8_t bytes[kCmdStatusByteCount] = {9};
    EXPECT_EQ(cmd_read_status(word, bytes), kCtlNoPrivilege);
    EXPECT_EQ(word, 1);

    ASSERT_EQ(cmd_login("DATA"), kLinkOk);
    ASSERT_EQ(cmd_read_status(word, bytes), kLinkOk);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(Bytes(bytes, bytes + kCmdStatusByteCount), Bytes(kCmdStatusByteCount, 0));

    const std::uint8_t set[kCmdStatusByteCount] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xff};
    ASSERT_EQ(cmd_set_status(0xbeef, set), kLinkOk);
    ASSERT_EQ(cmd_read_status(word, bytes), kLinkOk);
    EXPECT_EQ(word, 0xbeef);
    EXPECT_EQ(Bytes(bytes, bytes + kCmdStatusByteCount), Bytes(set, set + kCmdStatusByteCount));
    EXPECT_EQ(lines_with(sim, "PC>CTL C_ST"),
              std::vector<std::string>{"PC>CTL C_ST beef010203040506070809ff"});
    EXPECT_EQ(lines_with(sim, "CTL>PC S_ST").back(), "CTL>PC S_ST beef010203040506070809ff");
}

TEST_F(StatusE2e, ScreenStateRmBlockAndMemoryBlocks) {
    SimControl sim({"--screen-state", "9", "--memory-size", "1024"}, root_.path());
    open_link(sim);
    ASSERT_EQ(cmd_login("DATA"), kLinkOk);
    std::uint8_t state = 0;
    EXPECT_EQ(cmd_read_screen_state(state), kLinkOk);
    EXPECT_EQ(state, 9);
    const std::uint8_t rm[] = {0x10, 0x20, 0x30};
    EXPECT_EQ(cmd_send_rm(rm, sizeof rm), kLinkOk);

    const std::uint8_t data[kCmdMemoryBlockMax] = {0xaa};
    struct Case {
        std::uint32_t address;
        std::uint8_t count;
        std::uint16_t result;
    } cases[] = {
        {1000, 24, kLinkOk},  // ends on the memory's last byte
        {1001, 24, 52},       // one past it
        {1024, 0, 52},        // an address outside the memory
        {0, 247, kLinkOk},    // the largest block
        {0xffffffff, 1, 52},  // the address does not wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(cmd_mb_write(c.address, c.count, data), c.result);
    }
    EXPECT_EQ(lines_with(sim, "PC>CTL C_MB").front(),
              "PC>CTL C_MB 000003e818aa" + std::string(2 * 23, '0'));
}

// The control's notice lands in the caller's buffer while the notices are on; one that comes
// after they were switched off lands nowhere.
TEST_F(StatusE2e, DataNoticeCapturedWhileOnAndIgnoredAfterOff) {
    SimControl sim({"--td-length", "5", "--td-late", "1"}, root_.path());
    open_link(sim);
    ASSERT_EQ(cmd_login("DATA"), kLinkOk);
    // Exactly the size the operation asks for, so that a write past it is seen.
    auto buffer = std::make_unique<std::uint8_t[]>(kCmdTdBufferSize);
    std::uint16_t length = 99;

    ASSERT_EQ(cmd_td_capture(true, buffer.get(), &length), kLinkOk);
    EXPECT_TRUE(dispatch_until([&] { return length != 0; }));
    EXPECT_EQ(length, 5);
    EXPECT_EQ(Bytes(buffer.get(), buffer.get() + 5), (Bytes{1, 2, 3, 4, 5}));

    ASSERT_EQ(cmd_td_capture(false, nullptr, nullptr), kLinkOk);
    ASSERT_TRUE(dispatch_own_telegrams());
    EXPECT_EQ(lines_with(sim, "CTL>PC M_TD"),
              (std::vector<std::string>{"CTL>PC M_TD 0102030405", "CTL>PC M_TD 0203040506"}));
    EXPECT_EQ(length, 5);
    EXPECT_EQ(Bytes(buffer.get(), buffer.get() + 5), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(link_td_target, nullptr);
    EXPECT_EQ(lines_with(sim, "PC>CTL C_ST"),
              (std::vector<std::string>{"PC>CTL C_ST 0040" + std::string(20, '0'),
                                        "PC>CTL C_ST 0000" + std::string(20, '0')}));
}

}  // namespace
