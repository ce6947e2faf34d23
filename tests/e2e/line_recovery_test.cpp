// SPDX-License-Identifier: Apache-2.0
// A file fetched from the simulated control and one sent to it, over a pseudo-terminal, while
// the control's line loses one framing byte of one block on purpose: the start pair, the BCC
// or the DLE before ETX of a block the control sends, the start pair or the BCC of one the PC
// sends. Each loss is recovered inside the block procedure and the file arrives whole. (The DLE
// before ETX of a PC block needs the control's whole block time limit; it is shown with short
// waits in tests/sim.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "link/errors.h"
#include "platform/fake_keyboard.h"
#include "remote/access.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sim_fixture.h"

namespace {

constexpr int kWaitMs = 10000;

// 2,000 bytes in 8 blocks of data: every byte value, DLE runs, and zeros in pairs.
std::string sample() {
    std::string data;
    while (data.size() < 2000) {
        for (int b = 0; b < 256 && data.size() < 2000; ++b) {
            data += static_cast<char>(b);
            if (b % 16 == 0) data += static_cast<char>(b);
        }
    }
    return data;
}

// A fresh control with `faults`, and what its log must show.
struct Case {
    const char* faults;
    const char* fault_line;
    double max_seconds;  // the recovery's cost: a stall, a character wait, or nothing
};

class LineRecovery : public scratch::ScratchDir {
   protected:
    void start(const std::string& faults) {
        sim.emplace(std::vector<std::string>{"--fault", faults}, root.path());
        link.emplace(*sim);
        ASSERT_TRUE(link->opened());
        ASSERT_EQ(cmd_login("FILE"), 0);
    }
    void TearDown() override {
        link.reset();
        if (sim) sim->stop();
        scratch::ScratchDir::TearDown();
    }
    std::size_t count_lines(const std::string& prefix) const {
        std::size_t n = 0;
        for (const std::string& line : sim->log_lines()) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    void run(const Case& c, bool fetch);

    SimRoot root;
    std::optional<SimControl> sim;
    std::optional<SimLink> link;
    ScopedFakeKeyboard keys;
};

void LineRecovery::run(const Case& c, bool fetch) {
    SCOPED_TRACE(c.faults);
    const std::string data = sample();
    link.reset();
    if (sim) sim->stop();
    root.add_file("NC:DATA.BIN", data);
    write("data.bin", data);
    std::remove("back.bin");
    start(c.faults);
    const auto began = std::chrono::steady_clock::now();
    if (fetch) {
        ASSERT_EQ(cmd_receive_file("NC:DATA.BIN", "back.bin", 1, kCmdTransferBinaryOther), 0);
        EXPECT_EQ(read("back.bin"), data);
    } else {
        ASSERT_EQ(cmd_send_file("data.bin", "NC:SENT.BIN", kCmdTransferBinary), 0);
        EXPECT_TRUE(root.wait_for_content("NC:SENT.BIN", data, kWaitMs));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took.count(), c.max_seconds);
    EXPECT_EQ(count_lines(c.fault_line), 1u);
    // The repeat replaced the damaged block: no telegram went twice, none failed.
    EXPECT_EQ(count_lines("ERROR"), 0u);
    EXPECT_EQ(count_lines(fetch ? "CTL>PC S_FL" : "PC>CTL S_FL"), (data.size() + 251) / 252);
}

TEST_F(LineRecovery, LostFramingByteOfAControlBlockIsRecovered) {
    // The control's third block: the second S_FL of the fetch.
    const Case cases[] = {
        {"lose-etx-dle-ctl-at=3", "FAULT lose-etx-dle CTL>PC", 5},
        {"lose-stx-ctl-at=3", "FAULT lose-stx CTL>PC", 3},
        {"lose-bcc-ctl-at=3", "FAULT lose-bcc CTL>PC", 4},
    };
    for (const Case& c : cases) run(c, true);
}

TEST_F(LineRecovery, LostFramingByteOfAPcBlockIsRecovered) {
    // The PC's fourth block: the second S_FL of the send.
    const Case cases[] = {
        {"lose-stx-pc-at=4", "FAULT lose-stx PC>CTL", 3},
        {"lose-bcc-pc-at=4", "FAULT lose-bcc PC>CTL", 4},
    };
    for (const Case& c : cases) run(c, false);
}

}  // namespace
