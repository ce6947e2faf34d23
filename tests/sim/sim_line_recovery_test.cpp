// SPDX-License-Identifier: Apache-2.0
// The library against the control's engine over a pseudo-terminal, both with short waits, while
// the control's side of the line loses bytes of the PC's blocks on purpose: a lost DLE before
// ETX, which only the control's block time limit ends, and the two data losses the block check
// cannot see.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/errors.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "sim/options.h"
#include "sim/request.h"
#include "tests/sim/engine_harness.h"
#include "tests/support/bytes.h"

namespace {

// The control's waits, in milliseconds, and the PC's, in ticks of about 55 ms: the PC's three
// acknowledgement waits (27 ticks, 1.5 s) end before the control's block time limit of 1.8 s,
// which it notices up to a character wait (0.5 s) late.
constexpr BlockTiming kControlTiming{.char_wait_ms = 500,
                                     .ack_wait_ms = 3000,
                                     .retry_pause_ms = 200,
                                     .block_limit_ms = 1800,
                                     .eot_wait_ms = 1000};
constexpr std::uint16_t kPcCharTicks = 9;
constexpr std::uint16_t kPcAckTicks = 9;
constexpr std::uint16_t kPcBlockLimitTicks = 33;

void serve_delete(SimRequest& request) {
    request.answer_ok();
}

SimRegistry fixture_registry() {
    SimRegistry registry;
    registry.add(SimHandler{"C_FD", SimAccess::kAnyone, &serve_delete});
    return registry;
}

FaultRates parsed(const std::string& faults) {
    FaultRates rates;
    std::string error;
    EXPECT_TRUE(sim_parse_faults(faults, rates, error)) << error;
    return rates;
}

class PcBlocksDamaged : public ::testing::Test {
   protected:
    void open(EngineHarness& engine) {
        engine.start();
        ::setenv("ZEM_COM1", engine.device().c_str(), 1);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), kLinkOk);
        opened_ = true;
        link_params.char_timeout = kPcCharTicks;
        link_params.ack_timeout = kPcAckTicks;
        link_params.block_time_limit = kPcBlockLimitTicks;
        link_params.retry_pause_ms = 200;
    }
    void TearDown() override {
        if (opened_) link_close();
        ::unsetenv("ZEM_COM1");
    }
    // C_FD with `name`: the result of the transaction.
    static std::uint16_t delete_request(const std::string& name) {
        std::uint8_t request[64] = {'C', '_', 'F', 'D'};
        std::memcpy(request + 4, name.c_str(), name.size() + 1);
        std::uint8_t reply[kLinkBufferSize] = {'T', '_', 'O', 'K'};
        std::uint16_t length = sizeof reply;
        return link_transact(request, static_cast<std::uint16_t>(4 + name.size() + 1), reply,
                             length);
    }
    static std::size_t count(const std::vector<std::string>& lines, const std::string& prefix) {
        std::size_t n = 0;
        for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    ScopedFakeKeyboard keyboard_;
    SimRegistry registry_ = fixture_registry();
    bool opened_ = false;
};

// The control reads on past the block's end, takes the PC's ENQs for data, drops the block
// after its time limit and says DLE "0"; the PC, still waiting, sends the block again.
TEST_F(PcBlocksDamaged, LostDleBeforeEtxIsOutlastedAndTheBlockSentAgain) {
    EngineHarness engine(registry_, parsed("lose-etx-dle-pc-at=1"), kControlTiming);
    open(engine);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(delete_request("NC:A.NC"), kLinkOk);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    // Past the PC's three waits and the control's limit, before the PC's drawn-out wait ends.
    EXPECT_GT(took.count(), 1.8);
    EXPECT_LT(took.count(), 2.9);
    const std::vector<std::string> lines = engine.log_lines();
    EXPECT_EQ(count(lines, "FAULT lose-etx-dle PC>CTL"), 1u);
    EXPECT_EQ(count(lines, "PC>CTL C_FD " + hex_of("NC:A.NC") + "00"), 1u);
    EXPECT_EQ(count(lines, "ERROR"), 0u);
}

// Two equal bytes, or one 0x00, lost from a block leave its BCC as it was: the control takes
// the shorter block as good. Only a check of the size above the link sees it.
TEST_F(PcBlocksDamaged, LossesTheBlockCheckCannotSeeReachTheControlAsGood) {
    EngineHarness engine(registry_, parsed("lose-twin-pc-at=1,lose-nul-pc-at=2"), kControlTiming);
    open(engine);
    EXPECT_EQ(delete_request("NC:X100.0"), kLinkOk);
    EXPECT_EQ(delete_request("NC:AB"), kLinkOk);  // its terminating zero is the second 0x00
    const std::vector<std::string> lines = engine.log_lines();
    EXPECT_EQ(count(lines, "PC>CTL C_FD " + hex_of("NC:X1.0") + "00"), 1u);
    EXPECT_EQ(count(lines, "PC>CTL C_FD " + hex_of("NC:AB")), 1u);
    EXPECT_EQ(count(lines, "FAULT lose-twin PC>CTL 30"), 1u);
    EXPECT_EQ(count(lines, "FAULT lose-nul PC>CTL 00"), 1u);
    EXPECT_EQ(count(lines, "ERROR"), 0u);
}

}  // namespace
