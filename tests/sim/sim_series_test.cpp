// SPDX-License-Identifier: Apache-2.0
// Data series of the simulated control against the library's link layer: the control sends a
// series (each T_OK of the PC gets the next telegram, then T_FD) and takes one (each telegram
// acknowledged, T_FD closes it), and the PC breaks either off with T_BD 111.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "link/errors.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "sim/request.h"
#include "tests/sim/engine_harness.h"

namespace {

using Payloads = std::vector<SimBytes>;

const Payloads kThree = {SimBytes{'o', 'n', 'e', 0}, SimBytes{0x10, 0x10, 0x03},
                         SimBytes(252, 0xa5)};

// What the fixture handlers heard, filled on the engine's thread.
struct Heard {
    struct Series {
        SeriesOutcome outcome;
        Payloads data;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Series> series;

    void add(const SeriesOutcome& outcome, const Payloads& payloads) {
        std::lock_guard<std::mutex> guard(mutex);
        series.push_back({outcome, payloads});
        changed.notify_all();
    }
    std::size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return series.size();
    }
    // The series with this number (from 0), once it has ended; a default one after 5 s.
    Series wait_for(std::size_t index) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(5),
                              [&] { return series.size() > index; })) {
            ADD_FAILURE() << "series " << index << " did not end";
            return {};
        }
        return series[index];
    }
} heard;

// R_FL: the three payloads as a series. C_FL: takes the PC's series.
void serve_fetch(SimRequest& request) {
    request.answer_series(
        "S_FL", kThree, [](SimSession&, const SeriesOutcome& outcome) { heard.add(outcome, {}); });
}
void serve_push(SimRequest& request) {
    request.receive_series("S_FL", [](SimSession&, const SeriesOutcome& outcome,
                                      const Payloads& data) { heard.add(outcome, data); });
}

SimRegistry fixture_registry() {
    SimRegistry registry;
    registry.add(SimHandler{"R_FL", SimAccess::kAnyone, &serve_fetch});
    registry.add(SimHandler{"C_FL", SimAccess::kAnyone, &serve_push});
    return registry;
}

SimBytes with_mnemonic(const char* mnemonic, const SimBytes& payload = {}) {
    SimBytes t(4 + payload.size());
    std::copy(mnemonic, mnemonic + 4, t.begin());
    std::copy(payload.begin(), payload.end(), t.begin() + 4);
    return t;
}

// One exchange of the library: the result, and the reply in `reply`.
std::uint16_t transact(const SimBytes& request, const char* expected, SimBytes& reply) {
    std::uint8_t buffer[kLinkBufferSize] = {};
    std::memcpy(buffer, expected, 4);
    std::uint16_t length = sizeof buffer;
    std::uint16_t result =
        link_transact(request.data(), static_cast<std::uint16_t>(request.size()), buffer, length);
    reply.assign(buffer, buffer + length);
    return result;
}

std::size_t count_lines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

class SimSeries : public ::testing::Test {
   protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> guard(heard.mutex);
            heard.series.clear();
        }
        engine.start();
        ::setenv("ZEM_COM1", engine.device().c_str(), 1);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
        opened = true;
    }
    void TearDown() override {
        if (opened) link_close();
        ::unsetenv("ZEM_COM1");
        EXPECT_EQ(engine.stop(), 0);
    }

    ScopedFakeKeyboard keyboard;  // no key ends a wait for a reply
    SimRegistry registry = fixture_registry();
    EngineHarness engine{registry};
    bool opened = false;
};

// The PC fetches the series and, when `break_after` is not 0, breaks it off with T_BD 111
// after that many telegrams instead of acknowledging the last of them.
TEST_F(SimSeries, ControlSendsSeriesToTheEndOrUntilThePcBreaksItOff) {
    for (std::size_t break_after : {0u, 1u, 2u}) {
        SCOPED_TRACE("break after " + std::to_string(break_after));
        const std::size_t before = heard.count();
        SimBytes reply;
        ASSERT_EQ(transact(with_mnemonic("R_FL", {'A', 0}), "S_FL", reply), kLinkOk);
        Payloads got{SimBytes(reply.begin() + 4, reply.end())};
        while (got.size() != break_after) {
            std::uint16_t result = transact(with_mnemonic("T_OK"), "S_FL", reply);
            if (result == kLinkUnexpected) {
                EXPECT_EQ(reply, with_mnemonic("T_FD"));
                break;
            }
            ASSERT_EQ(result, kLinkOk);
            got.emplace_back(reply.begin() + 4, reply.end());
        }
        if (break_after != 0) {
            ASSERT_EQ(link_send_break(kPcTransmissionBroken), kLinkOk);
            EXPECT_EQ(got, Payloads(kThree.begin(), kThree.begin() + break_after));
        } else {
            EXPECT_EQ(got, kThree);
        }
        const SeriesOutcome outcome = heard.wait_for(before).outcome;
        EXPECT_EQ(outcome.end,
                  break_after ? SeriesOutcome::End::kBroken : SeriesOutcome::End::kDone);
        EXPECT_EQ(outcome.code, break_after ? kPcTransmissionBroken : 0);
        EXPECT_EQ(outcome.telegrams, break_after ? break_after : kThree.size());
    }
    std::vector<std::string> lines = engine.log_lines();
    // Series telegrams show their size, not their data.
    EXPECT_EQ(count_lines(lines, "CTL>PC S_FL 4 bytes"), 3u);
    EXPECT_EQ(count_lines(lines, "CTL>PC S_FL 3 bytes"), 2u);
    EXPECT_EQ(count_lines(lines, "CTL>PC S_FL 252 bytes"), 1u);
    EXPECT_EQ(count_lines(lines, "SERIES S_FL sent 3 telegrams (259 bytes), T_FD"), 1u);
    EXPECT_EQ(count_lines(lines, "SERIES S_FL broken off with T_BD 111 after 1 telegram"), 1u);
    EXPECT_EQ(count_lines(lines, "SERIES S_FL broken off with T_BD 111 after 2 telegrams"), 1u);
    EXPECT_EQ(count_lines(lines, "PC>CTL T_BD 016f"), 2u);
}

TEST_F(SimSeries, ControlTakesThePcsSeriesAndDropsABrokenOne) {
    for (std::size_t break_after : {0u, 2u}) {
        SCOPED_TRACE("break after " + std::to_string(break_after));
        const std::size_t before = heard.count();
        SimBytes reply;
        ASSERT_EQ(transact(with_mnemonic("C_FL", {'B', 0}), "T_OK", reply), kLinkOk);
        const std::size_t count = break_after ? break_after : kThree.size();
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(transact(with_mnemonic("S_FL", kThree[i]), "T_OK", reply), kLinkOk);
        }
        if (break_after) {
            ASSERT_EQ(link_send_break(kPcTransmissionBroken), kLinkOk);
        } else {
            const SimBytes end = with_mnemonic("T_FD");
            ASSERT_EQ(link_send(end.data(), 4), kLinkOk);
        }
        const Heard::Series ended = heard.wait_for(before);
        EXPECT_EQ(ended.outcome.end,
                  break_after ? SeriesOutcome::End::kBroken : SeriesOutcome::End::kDone);
        EXPECT_EQ(ended.outcome.telegrams, count);
        // A broken series leaves nothing behind.
        EXPECT_EQ(ended.data, break_after ? Payloads{} : kThree);
    }
    std::vector<std::string> lines = engine.log_lines();
    EXPECT_EQ(count_lines(lines, "PC>CTL S_FL 252 bytes"), 1u);
    EXPECT_EQ(count_lines(lines, "SERIES S_FL received 3 telegrams (259 bytes), T_FD"), 1u);
    EXPECT_EQ(
        count_lines(lines,
                    "SERIES S_FL broken off with T_BD 111 after 2 telegrams, their data dropped"),
        1u);
}

// A PC that turns to another request in the middle of a series gets it served; the series is
// over.
TEST_F(SimSeries, AnotherRequestAbandonsTheSeries) {
    SimBytes reply;
    ASSERT_EQ(transact(with_mnemonic("R_FL", {'A', 0}), "S_FL", reply), kLinkOk);
    ASSERT_EQ(transact(with_mnemonic("R_FL", {'A', 0}), "S_FL", reply), kLinkOk);
    EXPECT_EQ(reply, with_mnemonic("S_FL", kThree[0]));
    const SeriesOutcome outcome = heard.wait_for(0).outcome;
    EXPECT_EQ(outcome.end, SeriesOutcome::End::kAbandoned);
    EXPECT_EQ(outcome.telegrams, 1u);
    // An unserved request still gets its refusal.
    EXPECT_EQ(transact(with_mnemonic("C_DD", {'X', 0}), "T_OK", reply), kCtlNoPrivilege);
}

}  // namespace
