// SPDX-License-Identifier: Apache-2.0
// The driver's core behaviour, run unchanged on both kinds of device: the in-memory device and
// a pseudo-terminal served by the host's tty device. The far end of the line is played by the
// test; both run on the real clock, with waits that end as soon as what they wait for comes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_device.h"
#include "platform/serial_memory.h"
#include "serial/com.h"
#include "tests/support/pty_pair.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int16_t kPort = 0;

// The far end of COM1's line.
class FarEnd {
   public:
    virtual ~FarEnd() = default;
    virtual void send(const Bytes& bytes) = 0;
    // What the port sent, once `count` bytes have come or `timeout_ms` has passed.
    virtual Bytes take(std::size_t count, int timeout_ms) = 0;
    virtual void hang_up() = 0;
    // The rate the device is set to, as the far end sees it.
    virtual long baud() = 0;
};

class MemoryFarEnd final : public FarEnd {
   public:
    MemoryFarEnd() {
        device_.format = {12, 8, 'N', 1};  // 9600 8N1 before open
        device_.on_write = [this](MemorySerialDevice&, const std::uint8_t* data,
                                  std::size_t count) {
            std::lock_guard<std::mutex> guard(mutex_);
            sent_.insert(sent_.end(), data, data + count);
            arrived_.notify_all();
        };
        plat_serial_install(0, &device_);
    }
    ~MemoryFarEnd() override {
        com_close(kPort);
        plat_serial_install(0, nullptr);
    }
    void send(const Bytes& bytes) override { device_.inject(bytes.data(), bytes.size()); }
    Bytes take(std::size_t count, int timeout_ms) override {
        std::unique_lock<std::mutex> guard(mutex_);
        arrived_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                          [&] { return sent_.size() >= count; });
        std::size_t n = std::min(count, sent_.size());
        Bytes out(sent_.begin(), sent_.begin() + static_cast<std::ptrdiff_t>(n));
        sent_.erase(sent_.begin(), sent_.begin() + static_cast<std::ptrdiff_t>(n));
        return out;
    }
    void hang_up() override { device_.pull_out(); }
    long baud() override { return device_.format.divisor ? 115200 / device_.format.divisor : 0; }

   private:
    MemorySerialDevice device_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::uint8_t> sent_;
};

class PtyFarEnd final : public FarEnd {
   public:
    PtyFarEnd() {
        plat_serial_install(0, nullptr);
        setenv("ZEM_COM1", pty_.slave_path().c_str(), 1);
    }
    ~PtyFarEnd() override {
        com_close(kPort);
        unsetenv("ZEM_COM1");
    }
    void send(const Bytes& bytes) override { pty_.write(bytes); }
    Bytes take(std::size_t count, int timeout_ms) override { return pty_.read(count, timeout_ms); }
    void hang_up() override { pty_.close_master(); }
    long baud() override { return pty_.baud(); }

   private:
    PtyPair pty_;
};

enum class Kind { kMemory, kPty };

class ComDevice : public ::testing::TestWithParam<Kind> {
   protected:
    void SetUp() override {
        if (GetParam() == Kind::kMemory) {
            far = std::make_unique<MemoryFarEnd>();
        } else {
            far = std::make_unique<PtyFarEnd>();
        }
        found_baud = far->baud();
        ASSERT_EQ(com_open("COM1", 0), kPort);
    }
    void TearDown() override { far.reset(); }

    std::uint8_t tx_held() {
        std::lock_guard<std::mutex> guard(com_ports[kPort].lock);
        return com_ports[kPort].tx_held;
    }

    // Takes what the ring holds, waiting up to `ticks` for each byte.
    Bytes receive(std::size_t count, std::uint16_t ticks = 36) {
        Bytes got;
        std::uint8_t byte = 0;
        while (got.size() < count && com_get_byte(kPort, byte, ticks) == 1) got.push_back(byte);
        return got;
    }

    std::unique_ptr<FarEnd> far;
    long found_baud = 0;
};

TEST_P(ComDevice, EveryByteValuePassesUnchangedBothWays) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    far->send(all);
    EXPECT_EQ(receive(all.size()), all);
    EXPECT_EQ(com_write(kPort, all.data(), static_cast<std::uint16_t>(all.size())), 256);
    EXPECT_EQ(far->take(256, 2000), all);
}

TEST_P(ComDevice, LineFormatReadsBackAsSetAndCloseRestoresTheFoundRate) {
    struct Case {
        std::int32_t baud;
        std::int16_t data_bits;
        char parity;
        std::int16_t stop_bits;
    };
    const Case cases[] = {{9600, 8, 'N', 1},
                          {1200, 7, 'E', 1},
                          {110, 8, 'N', 2},
                          {115200, 8, 'O', 1},
                          {57600, 6, 'e', 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_EQ(com_set_line(kPort, c.baud, c.data_bits, c.parity, c.stop_bits), 0);
        std::int32_t baud = 0;
        std::int16_t data = 0, stop = 0;
        char parity = 0;
        ASSERT_EQ(com_get_line(kPort, &baud, &data, &parity, &stop), 0);
        EXPECT_EQ(baud, c.baud);
        EXPECT_EQ(data, c.data_bits);
        EXPECT_EQ(parity, c.parity == 'e' ? 'E' : c.parity);
        EXPECT_EQ(stop, c.stop_bits);
        EXPECT_EQ(far->baud(), c.baud);
    }
    EXPECT_GE(com_restore_line(kPort), 0);
    ASSERT_EQ(com_close(kPort), 0);
    EXPECT_EQ(far->baud(), found_baud);
}

TEST_P(ComDevice, XoffHoldsSendingUntilXonAndNeitherIsStored) {
    ASSERT_EQ(com_set_flow(kPort, kComFlowXonXoff), 0);
    far->send({kComXoff});
    EXPECT_TRUE(receive(1, 4).empty());  // taken by the handler, not stored
    ASSERT_EQ(tx_held(), 1);

    Bytes while_held, after_xon;
    std::thread far_end([&] {
        while_held = far->take(1, 150);
        far->send({kComXon});
        after_xon = far->take(1, 2000);
    });
    EXPECT_EQ(com_put_byte(kPort, 'A'), 0);  // returns once the XON has come
    far_end.join();
    EXPECT_TRUE(while_held.empty());
    EXPECT_EQ(after_xon, Bytes{'A'});
    EXPECT_EQ(tx_held(), 0);
    EXPECT_EQ(com_rx_count(kPort), 0);
}

TEST_P(ComDevice, FullRingSendsOneXoffAndDrainingOneXon) {
    ASSERT_EQ(com_set_flow(kPort, kComFlowXonXoff), 0);
    far->send(Bytes(3277, 'd'));  // the byte that takes the fill past 3276 holds the peer
    EXPECT_EQ(far->take(1, 2000), Bytes{kComXoff});
    EXPECT_EQ(receive(3277 - 818).size(), 3277u - 818u);  // down to the low mark of 819
    EXPECT_EQ(far->take(2, 300), Bytes{kComXon});
}

TEST_P(ComDevice, FarEndGoneEndsEveryWaitAtOnceAndSendsFail) {
    far->hang_up();
    auto start = std::chrono::steady_clock::now();
    std::uint8_t byte = 9;
    EXPECT_EQ(com_get_byte(kPort, byte, 10800), kComNotOpen);  // not ten minutes
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(com_rx_empty(kPort), kComNotOpen);
    com_set_flow(kPort, kComFlowCtsAndXonXoff);
    EXPECT_EQ(com_put_byte(kPort, 'x'), kComNotOpen);
    EXPECT_EQ(com_close(kPort), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

INSTANTIATE_TEST_SUITE_P(BothDevices, ComDevice, ::testing::Values(Kind::kMemory, Kind::kPty),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::kMemory ? "Memory" : "Pty";
                         });

}  // namespace
