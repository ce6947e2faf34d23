// SPDX-License-Identifier: Apache-2.0
// The faults that take one kind of byte out of the control's blocks: which bytes each takes,
// that the block check still passes the data losses it cannot see, how the chances are counted
// and drawn from the seed, and how the fault list names them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "link/link.h"
#include "sim/faults.h"
#include "sim/frame_faults.h"
#include "sim/options.h"
#include "sim/telegram_log.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The frame as the block procedure builds it, without faults.
Bytes clean_frame(const Bytes& telegram) {
    Bytes wire = {kLinkDle, kLinkStx};
    std::uint8_t bcc = kLinkEtx;
    for (std::uint8_t b : telegram) {
        bcc ^= b;
        wire.push_back(b);
        if (b == kLinkDle) wire.push_back(kLinkDle);
    }
    wire.insert(wire.end(), {kLinkDle, kLinkEtx, bcc});
    return wire;
}

FaultRates parsed(const std::string& faults) {
    FaultRates rates;
    std::string error;
    EXPECT_TRUE(sim_parse_faults(faults, rates, error)) << error;
    return rates;
}

class ControlFrames {
   public:
    explicit ControlFrames(const std::string& faults, std::uint64_t seed = 0)
        : injector_(parsed(faults), seed) {
        static int count = 0;
        path_ = ::testing::TempDir() + "frame_faults_" + std::to_string(::getpid()) + "_" +
                std::to_string(++count) + ".log";
        std::string error;
        EXPECT_TRUE(log_.open(path_, error)) << error;
    }
    ~ControlFrames() { std::remove(path_.c_str()); }

    Bytes frame(const Bytes& telegram) {
        return sim_control_frame(telegram.data(), telegram.size(), injector_, log_);
    }
    std::vector<std::string> log_lines() const {
        std::ifstream in(path_);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

   private:
    FaultInjector injector_;
    TelegramLog log_;
    std::string path_;
};

TEST(FrameFaults, EachKindTakesItsBytesAndTheCheckOfTheDataLossesStillPasses) {
    const Bytes program = bytes_of("S_FLG01 X100.0");
    Bytes with_dle = bytes_of("S_FLA");
    with_dle.insert(with_dle.end(), {kLinkDle, kLinkDle, 0x00, 'B'});
    struct Case {
        const char* faults;
        Bytes telegram;
        Bytes expected;  // the frame on the line
        const char* log;
    };
    const Bytes clean = clean_frame(program);
    const Bytes clean_dle = clean_frame(with_dle);
    auto without = [](Bytes wire, std::size_t at, std::size_t count) {
        wire.erase(wire.begin() + static_cast<long>(at),
                   wire.begin() + static_cast<long>(at + count));
        return wire;
    };
    const Case cases[] = {
        {"lose-stx-ctl-at=1", program, without(clean, 0, 2), "FAULT lose-stx CTL>PC"},
        {"lose-etx-dle-ctl-at=1", program, without(clean, clean.size() - 3, 1),
         "FAULT lose-etx-dle CTL>PC"},
        {"lose-bcc-ctl-at=1", program, without(clean, clean.size() - 1, 1),
         "FAULT lose-bcc CTL>PC"},
        // "100.0": its two zeros in a row are the first pair; the BCC is that of the whole.
        {"lose-twin-ctl-at=1", program, without(clean, 2 + 10, 2), "FAULT lose-twin CTL>PC 30"},
        // The doubled DLE data bytes are no twins; the 0x00 after them is the first chance.
        {"lose-nul-ctl-at=1", with_dle, without(clean_dle, 2 + 5 + 4, 1),
         "FAULT lose-nul CTL>PC 00"},
        {"lose-twin-ctl-at=1", with_dle, clean_dle, nullptr},
        // The PC's side is another count: the control's blocks stay whole.
        {"lose-etx-dle-pc-at=1,lose-twin-pc=1", program, clean, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        ControlFrames frames(c.faults);
        const Bytes wire = frames.frame(c.telegram);
        EXPECT_EQ(wire, c.expected);
        const std::vector<std::string> lines = frames.log_lines();
        if (c.log == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{c.log});
        }
    }

    // The two losses the check cannot see: what is left of the data gives the same BCC.
    for (const char* faults : {"lose-twin-ctl=1", "lose-nul-ctl=1"}) {
        SCOPED_TRACE(faults);
        ControlFrames frames(faults);
        Bytes telegram = bytes_of("S_FLN10 X100.0");
        telegram.push_back(0x00);
        const Bytes wire = frames.frame(telegram);
        ASSERT_LT(wire.size(), clean_frame(telegram).size());
        std::uint8_t bcc = 0;
        for (std::size_t i = 2; i + 1 < wire.size(); ++i) bcc ^= wire[i];  // data and ETX
        bcc ^= kLinkDle;  // the DLE before ETX is no data
        EXPECT_EQ(bcc, wire.back());
    }
}

TEST(FrameFaults, CountsPickExactlyThoseChancesAndRatesFollowTheSeed) {
    const Bytes telegram = bytes_of("T_OK");
    const Bytes clean = clean_frame(telegram);
    {
        ControlFrames frames("lose-etx-dle-ctl-at=2,lose-etx-dle-ctl-at=4");
        std::vector<bool> damaged;
        for (int i = 0; i < 5; ++i) damaged.push_back(frames.frame(telegram) != clean);
        EXPECT_EQ(damaged, (std::vector<bool>{false, true, false, true, false}));
    }
    auto pattern = [&](std::uint64_t seed) {
        ControlFrames frames("lose-bcc-ctl=0.25", seed);
        std::string marks;
        for (int i = 0; i < 400; ++i) marks += frames.frame(telegram) == clean ? '.' : 'x';
        return marks;
    };
    const std::string first = pattern(7);
    EXPECT_EQ(pattern(7), first);
    EXPECT_NE(pattern(8), first);
    const auto lost = std::count(first.begin(), first.end(), 'x');
    EXPECT_GT(lost, 60);  // a quarter of 400, give or take
    EXPECT_LT(lost, 140);
}

TEST(FrameFaults, FaultListNamesKindSideAndCount) {
    FaultRates rates =
        parsed("lose-etx-dle=0.5,lose-bcc-pc=0.25,lose-twin-ctl-at=3,lose-twin-ctl-at=9");
    auto rule = [&](FrameFault kind, FaultSide side) -> const FrameFaultRule& {
        return rates.frame[static_cast<std::size_t>(kind)][static_cast<std::size_t>(side)];
    };
    EXPECT_EQ(rule(FrameFault::kEtxDle, FaultSide::kFromPc).rate, 0.5);
    EXPECT_EQ(rule(FrameFault::kEtxDle, FaultSide::kFromControl).rate, 0.5);
    EXPECT_EQ(rule(FrameFault::kBcc, FaultSide::kFromPc).rate, 0.25);
    EXPECT_FALSE(rule(FrameFault::kBcc, FaultSide::kFromControl).active());
    EXPECT_EQ(rule(FrameFault::kTwin, FaultSide::kFromControl).at,
              (std::vector<unsigned long>{3, 9}));
    EXPECT_FALSE(rule(FrameFault::kTwin, FaultSide::kFromPc).active());

    for (const char* bad : {"lose-etx-dle=2", "lose-bcc-pc-at=0", "lose-bcc-at=x", "lose-dle=0.1",
                            "lose-nul-both=0.1"}) {
        SCOPED_TRACE(bad);
        FaultRates r;
        std::string error;
        EXPECT_FALSE(sim_parse_faults(bad, r, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
