// SPDX-License-Identifier: Apache-2.0
// The simulated control against the project's own library over a pseudo-terminal: baud
// detection, the erase tool's operations, and the control's own telegram in a conflict. Each
// side's block procedure is written independently, so this checks one against the other.
#include <gtest/gtest.h>

#include <cstdlib>

#include "link/errors.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "remote/access.h"
#include "remote/file_ops.h"
#include "tests/support/sim_fixture.h"

namespace {

constexpr char kCode[] = "40219";

class SimLibrary : public ::testing::Test {
   protected:
    void open_link(SimControl& sim, std::int32_t& baud) {
        ::setenv("ZEM_COM1", sim.device().c_str(), 1);
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        opened_ = true;
    }
    void TearDown() override {
        if (opened_) link_close();
        ::unsetenv("ZEM_COM1");
    }

    ScopedFakeKeyboard keyboard_;  // no key ends a wait for a reply
    bool opened_ = false;
};

TEST_F(SimLibrary, EraseOperationsAfterBaudDetection) {
    SimRoot root;
    root.add_file("PLC:CYCLE.SYS", "cycle", true);
    SimControl sim({"--baud", "19200", "--access-code", kCode}, root.path());
    std::int32_t baud = 0;
    open_link(sim, baud);
    EXPECT_EQ(baud, 19200);

    EXPECT_EQ(cmd_login("FILESYS"), 0);
    EXPECT_EQ(cmd_set_attribute("plc:cycle.sys", 3, 0, "12345"), 38);
    EXPECT_EQ(cmd_delete_file("plc:cycle.sys"), 36);
    EXPECT_EQ(cmd_set_attribute("plc:cycle.sys", 3, 0, kCode), 0);
    EXPECT_EQ(cmd_delete_file("plc:cycle.sys"), 0);
    EXPECT_EQ(cmd_delete_file("plc:cycle.sys"), 32);
    EXPECT_EQ(cmd_set_attribute("plc:cycle.sys", 3, 0, kCode), 32);
    EXPECT_EQ(cmd_logout(""), 0);
    EXPECT_FALSE(root.exists("PLC:CYCLE.SYS"));
    EXPECT_EQ(sim.telegram_lines().size(), 16u);
}

TEST_F(SimLibrary, ConflictDeliversTheControlsStatusFirst) {
    SimRoot root;
    root.add_file("PLC:A.NC");
    SimControl sim({"--fault", "conflict=1"}, root.path());
    std::int32_t baud = 9600;
    open_link(sim, baud);

    EXPECT_EQ(cmd_login("FILESYS"), 0);
    link_status_changed = 0;
    EXPECT_EQ(cmd_delete_file("PLC:A.NC"), 0);
    EXPECT_EQ(link_status_changed, 1);
    EXPECT_FALSE(root.exists("PLC:A.NC"));
    std::vector<std::string> lines = sim.telegram_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "CTL>PC M_SC 00000000");
    EXPECT_EQ(lines[3].rfind("PC>CTL C_FD ", 0), 0u);
}

// An answer longer than a receiving buffer is taken off the line whole and refused with 5;
// the next request goes through.
TEST_F(SimLibrary, OverlongAnswerIsRefusedByTheLibrary) {
    SimRoot root;
    SimControl sim({"--reply", "R_ST=S_ST:" + std::string(2 * 300, 'f')}, root.path());
    std::int32_t baud = 9600;
    open_link(sim, baud);
    std::uint8_t reply[kLinkBufferSize] = {'S', '_', 'S', 'T'};
    std::uint16_t length = sizeof reply;
    const std::uint8_t request[] = {'R', '_', 'S', 'T'};
    EXPECT_EQ(link_transact(request, sizeof request, reply, length), kLinkBlockTooLarge);
    EXPECT_EQ(cmd_login("FILE"), 0);
}

}  // namespace
