// SPDX-License-Identifier: Apache-2.0
// The control's side of the block procedure run in this process against raw PC bytes on its
// pseudo-terminal, with short waits: the lost acknowledgement of the PC and the crossing of
// both sides' ENQ.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "link/errors.h"
#include "sim/block.h"
#include "sim/faults.h"
#include "sim/line.h"
#include "sim/options.h"
#include "sim/telegram_log.h"
#include "tests/sim/raw_pc.h"

namespace {

constexpr BlockTiming kShortTiming{.char_wait_ms = 1000,
                                   .ack_wait_ms = 500,
                                   .retry_pause_ms = 20,
                                   .block_limit_ms = 2000,
                                   .eot_wait_ms = 400};

// The control's block procedure on a pseudo-terminal of its own, with `faults`.
class ControlBlocks {
   public:
    explicit ControlBlocks(const std::string& faults) : injector_(rates(faults), 0) {
        log_path_ = ::testing::TempDir() + "sim_block_" + std::to_string(::getpid()) + ".log";
        std::string error;
        EXPECT_TRUE(log_.open(log_path_, error)) << error;
        EXPECT_TRUE(line_.open_pty(9600, error)) << error;
    }
    ~ControlBlocks() { std::remove(log_path_.c_str()); }

    const std::string& device() const { return line_.device_path(); }
    BlockLink& link() { return link_; }

    std::vector<std::string> fault_lines() const {
        std::ifstream in(log_path_);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("FAULT ", 0) == 0) lines.push_back(l);
        }
        return lines;
    }

   private:
    static FaultRates rates(const std::string& faults) {
        FaultRates r;
        std::string error;
        EXPECT_TRUE(faults.empty() || sim_parse_faults(faults, r, error)) << error;
        return r;
    }

    std::string log_path_;
    TelegramLog log_;
    FaultInjector injector_;
    SimLine line_{log_, injector_};
    BlockLink link_{line_, injector_, log_, kShortTiming};
};

// The PC takes one block of the control: DLE "0" for its ENQ (read here unless `enq_read`),
// the frame, DLE "1". Returns how often the control asked for the acknowledgement again with
// ENQ before its EOT.
int pc_take_block(RawPc& pc, const Bytes& telegram, bool enq_read = false) {
    if (!enq_read) {
        EXPECT_EQ(pc.read(1), Bytes{RawPc::kEnq});
    }
    pc.write({RawPc::kDle, '0'});
    EXPECT_EQ(pc.read(RawPc::frame(telegram).size()), RawPc::frame(telegram));
    int asked_again = 0;
    while (true) {
        pc.write({RawPc::kDle, '1'});
        Bytes next = pc.read(1);
        if (next != Bytes{RawPc::kEnq}) {
            EXPECT_EQ(next, Bytes{RawPc::kEot});
            return asked_again;
        }
        ++asked_again;
    }
}

TEST(SimBlock, LosesExactlyTheChosenAcknowledgementOfThePc) {
    const Bytes telegrams[] = {bytes_of("M_SC\1\0\0\0"), bytes_of("T_OK"), bytes_of("M_DR")};
    for (unsigned long chosen : {1ul, 2ul, 3ul}) {
        ControlBlocks control("lose-pc-ack-at=" + std::to_string(chosen));
        RawPc pc(control.device());
        std::vector<std::uint16_t> results;
        std::thread sender([&] {
            for (const Bytes& t : telegrams)
                results.push_back(control.link().send(t.data(), t.size()));
        });
        std::vector<int> asked_again;
        for (const Bytes& t : telegrams) asked_again.push_back(pc_take_block(pc, t));
        sender.join();

        std::vector<int> expected(std::size(telegrams), 0);
        expected[chosen - 1] = 1;
        EXPECT_EQ(asked_again, expected) << "chosen " << chosen;
        EXPECT_EQ(results, std::vector<std::uint16_t>(std::size(telegrams), kLinkOk));
        EXPECT_EQ(control.fault_lines(), std::vector<std::string>{"FAULT lose-pc-ack"});
    }
}

TEST(SimBlock, EveryAcknowledgementLostEndsTheSendAfterThreeWaits) {
    ControlBlocks control("lose-pc-ack=1");
    RawPc pc(control.device());
    const Bytes t = bytes_of("M_DR");
    std::uint16_t result = 0xffff;
    std::thread sender([&] { result = control.link().send(t.data(), t.size()); });
    EXPECT_EQ(pc.read(1), Bytes{RawPc::kEnq});
    pc.write({RawPc::kDle, '0'});
    EXPECT_EQ(pc.read(RawPc::frame(t).size()), RawPc::frame(t));
    int acks = 0;
    // The control asks again twice, then gives up without EOT.
    for (Bytes next; acks < 5; ++acks) {
        pc.write({RawPc::kDle, '1'});
        next = pc.read(1, 1500);
        if (next != Bytes{RawPc::kEnq}) {
            EXPECT_TRUE(next.empty()) << "EOT after a lost acknowledgement";
            ++acks;
            break;
        }
    }
    sender.join();
    EXPECT_EQ(acks, 3);
    EXPECT_EQ(result, kLinkTimeout);
    EXPECT_EQ(control.fault_lines().size(), 3u);
}

// Both sides ask for the line at once. A PC that gives way answers the control's ENQ with
// DLE "0" and gets the control's block; a PC that insists sends ENQ again, and the control
// gives way and takes the PC's block.
TEST(SimBlock, CrossingEnqGivesTheLineToThePcOnlyWhenItInsists) {
    const Bytes own = bytes_of("M_DR");
    const Bytes pcs = bytes_of("A_LO");
    for (bool pc_insists : {false, true}) {
        ControlBlocks control("");
        RawPc pc(control.device());
        pc.write({RawPc::kEnq});  // already on the line when the control asks
        std::uint16_t sent = 0xffff, received = 0xffff;
        std::size_t length = 0;
        std::uint8_t buffer[256] = {};
        std::thread side([&] {
            sent = control.link().send(own.data(), own.size());
            if (sent == kLinkConflict)
                received = control.link().receive(buffer, sizeof buffer, length);
        });
        EXPECT_EQ(pc.read(1), Bytes{RawPc::kEnq});
        if (pc_insists) {
            pc.write({RawPc::kEnq});
            EXPECT_EQ(pc.read(2), (Bytes{RawPc::kDle, '0'}));
            pc.write(RawPc::frame(pcs));
            EXPECT_EQ(pc.read(2), (Bytes{RawPc::kDle, '1'}));
            pc.write({RawPc::kEot});
        } else {
            EXPECT_EQ(pc_take_block(pc, own, true), 0);
        }
        side.join();
        EXPECT_TRUE(pc.read(1, 100).empty()) << "a second ENQ";
        if (pc_insists) {
            EXPECT_EQ(sent, kLinkConflict);
            EXPECT_EQ(received, kLinkOk);
            EXPECT_EQ(Bytes(buffer, buffer + length), pcs);
        } else {
            EXPECT_EQ(sent, kLinkOk);
        }
    }
}

}  // namespace
