// SPDX-License-Identifier: Apache-2.0
// The simulated control's engine run in this test process, on a pseudo-terminal of its own,
// serving a registry the test fills with fixture handlers; the library's link layer is the PC
// on the other side. The engine runs on a thread of its own until the harness goes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/block.h"
#include "sim/control_state.h"
#include "sim/faults.h"
#include "sim/line.h"
#include "sim/registry.h"
#include "sim/server.h"
#include "sim/telegram_log.h"
#include "tests/support/sim_fixture.h"

class EngineHarness {
   public:
    // `faults` and `timing` are those of the control's line and block procedure.
    explicit EngineHarness(const SimRegistry& registry, const FaultRates& faults = {},
                           BlockTiming timing = {})
        : registry_(registry), faults_(faults, 0), link_(line_, faults_, log_, timing) {
        static int count = 0;
        log_path_ = ::testing::TempDir() + "zemsim-engine-" + std::to_string(::getpid()) + "-" +
                    std::to_string(++count) + ".log";
        std::string error;
        EXPECT_TRUE(log_.open(log_path_, error)) << error;
        EXPECT_TRUE(line_.open_pty(9600, error)) << error;
        EXPECT_EQ(pipe2(stop_, O_CLOEXEC | O_NONBLOCK), 0);
        line_.set_stop_fd(stop_[0]);
    }
    ~EngineHarness() {
        stop();
        ::close(stop_[0]);
        ::close(stop_[1]);
        std::remove(log_path_.c_str());
    }

    SimRoot& root() { return root_; }
    const std::string& device() const { return line_.device_path(); }

    void start() {
        thread_ = std::thread([this] { exit_code_ = sim_serve(parts_); });
    }
    // Stops the engine (as a signal would) and returns its exit code.
    int stop() {
        if (thread_.joinable()) {
            const char byte = 1;
            EXPECT_EQ(::write(stop_[1], &byte, 1), 1);
            thread_.join();
        }
        return exit_code_;
    }

    std::vector<std::string> log_lines() const {
        std::ifstream in(log_path_);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

   private:
    const SimRegistry& registry_;
    SimRoot root_;
    std::string log_path_;
    TelegramLog log_;
    FaultInjector faults_;
    SimLine line_{log_, faults_};
    BlockLink link_;
    SimSession session_{SimConfig{root_.path(), false, {}, {}, {}}};
    ServerParts parts_{line_, link_, session_, faults_, log_, registry_, {}, {}, nullptr, false};
    int stop_[2] = {-1, -1};
    std::thread thread_;
    int exit_code_ = -1;
};
