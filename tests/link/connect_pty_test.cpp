// SPDX-License-Identifier: Apache-2.0
// Baud-rate detection over a pseudo-terminal: the control at the far end answers ENQ only
// while the line is set to its own rate, which it reads from the terminal's settings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "link/errors.h"
#include "link/link.h"
#include "serial/com.h"
#include "tests/support/pty_pair.h"

namespace {

class BaudPeer {
   public:
    BaudPeer(PtyPair& pty, long rate) : pty_(pty), rate_(rate), thread_([this] { run(); }) {}
    ~BaudPeer() {
        stop_ = true;
        thread_.join();
    }
    std::vector<long> probes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return probes_;
    }
    std::size_t bytes_seen() {
        std::lock_guard<std::mutex> guard(mutex_);
        return bytes_seen_;
    }
    // Waits (at most `timeout_ms`) until `count` bytes have come; every byte seen, in order.
    std::vector<std::uint8_t> wait_for_bytes(std::size_t count, int timeout_ms) {
        std::unique_lock<std::mutex> guard(mutex_);
        arrived_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                          [&] { return bytes_.size() >= count; });
        return bytes_;
    }

   private:
    void run() {
        while (!stop_) {
            for (std::uint8_t byte : pty_.read(1, 10)) {
                std::lock_guard<std::mutex> guard(mutex_);
                ++bytes_seen_;
                bytes_.push_back(byte);
                arrived_.notify_all();
                if (byte != kLinkEnq) continue;
                long now = pty_.baud();
                probes_.push_back(now);
                if (now == rate_) pty_.write(std::vector<std::uint8_t>{kLinkDle, kLinkReady});
            }
        }
    }

    PtyPair& pty_;
    const long rate_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<long> probes_;
    std::size_t bytes_seen_ = 0;
    std::vector<std::uint8_t> bytes_;
    std::condition_variable arrived_;
    std::thread thread_;
};

class ConnectPty : public ::testing::Test {
   protected:
    void SetUp() override { setenv("ZEM_COM1", pty.slave_path().c_str(), 1); }
    void TearDown() override {
        if (com_ports[0].is_open) link_close();
        unsetenv("ZEM_COM1");
    }
    PtyPair pty;
};

const std::vector<long> kAllRates = {9600, 19200, 38400, 57600, 115200, 4800,
                                     2400, 1200,  600,   300,   150,    110};

TEST_F(ConnectPty, FindsTheControlsRate) {
    for (long rate : {19200L, 110L}) {
        SCOPED_TRACE(rate);
        BaudPeer peer(pty, rate);
        std::int32_t baud = 0;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), kLinkOk);
        EXPECT_EQ(baud, rate);
        std::vector<long> expected;
        for (long r : kAllRates) {
            expected.push_back(r);
            if (r == rate) break;
        }
        EXPECT_EQ(peer.probes(), expected);  // one ENQ at each rate up to the control's
        link_close();
    }
}

TEST_F(ConnectPty, NoControlGivesEightWithThePortClosed) {
    BaudPeer peer(pty, 0);
    std::int32_t baud = 0;
    EXPECT_EQ(link_open("COM1", 0, baud, 'N'), kLinkNoResponse);
    EXPECT_EQ(baud, 0);
    EXPECT_FALSE(com_ports[0].is_open);
    EXPECT_EQ(peer.probes(), kAllRates);
}

TEST_F(ConnectPty, GivenRateSendsNothing) {
    BaudPeer peer(pty, 9600);
    std::int32_t baud = 9600;
    ASSERT_EQ(link_open("COM1", 0, baud, 'N'), kLinkOk);
    EXPECT_EQ(pty.baud(), 9600);
    // A marker sent after the setup: whatever the setup sent would have reached the far end
    // before it, so the marker must be the first and only byte there.
    constexpr std::uint8_t kMarker = 'M';
    ASSERT_EQ(com_put_byte(link_port(), kMarker), 0);
    EXPECT_EQ(peer.wait_for_bytes(1, 5000), std::vector<std::uint8_t>{kMarker});
}

}  // namespace
