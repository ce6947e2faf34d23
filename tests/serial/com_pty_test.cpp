// SPDX-License-Identifier: Apache-2.0
// The driver over the host tty device, with a pseudo-terminal as the line: the test plays the
// far end on the master. These run on the real clock with short waits. What both kinds of
// device must do alike is in com_device_test.cpp; these are what only a tty has.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/serial_device.h"
#include "serial/com.h"
#include "tests/support/pty_pair.h"

namespace {

constexpr std::int16_t kPort = 0;

class ComPty : public ::testing::Test {
   protected:
    void SetUp() override {
        plat_serial_install(0, nullptr);
        plat_serial_install(1, nullptr);
        use_path(0, pty.slave_path().c_str());
    }

    void TearDown() override {
        com_close(0);
        com_close(1);
        unsetenv("ZEM_COM1");
        unsetenv("ZEM_COM2");
    }

    static void use_path(int index, const char* path) {
        setenv(index == 0 ? "ZEM_COM1" : "ZEM_COM2", path, 1);
    }

    std::uint8_t tx_held() {
        std::lock_guard<std::mutex> guard(com_ports[kPort].lock);
        return com_ports[kPort].tx_held;
    }

    // Waits (briefly, on the real clock) until the receive handler has set or cleared the hold.
    bool wait_for_hold(std::uint8_t wanted) {
        for (int i = 0; i < 200 && tx_held() != wanted; ++i) usleep(5000);
        return tx_held() == wanted;
    }

    PtyPair pty;
};

TEST_F(ComPty, LineSettingsReachTheDeviceAndOpenPutsTheFoundOnesBack) {
    long found_baud = pty.baud();
    ASSERT_EQ(com_open("COM1", 0), kPort);
    EXPECT_EQ(pty.baud(), found_baud);  // open tested 19200 and put the found rate back
    EXPECT_EQ(com_ports[kPort].saved_baud, found_baud);

    ASSERT_EQ(com_set_line(kPort, 9600, 8, 'N', 2), 0);
    EXPECT_EQ(pty.baud(), 9600);
    EXPECT_NE(pty.settings().c_cflag & CSTOPB, 0u);
    ASSERT_EQ(com_set_line(kPort, 57600, 8, 'n', 1), 0);
    EXPECT_EQ(pty.baud(), 57600);
    EXPECT_EQ(pty.settings().c_cflag & CSTOPB, 0u);

    // 100 baud has no host speed: refused, and the line keeps what it had.
    EXPECT_EQ(com_set_line(kPort, 100, 8, 'N', 1), kComBadParameter);
    EXPECT_EQ(pty.baud(), 57600);

    ASSERT_EQ(com_set_line(kPort, 1200, 7, 'E', 1), 0);
    std::int32_t baud = 0;
    std::int16_t data = 0, stop = 0;
    char parity = 0;
    com_get_line(kPort, &baud, &data, &parity, &stop);
    EXPECT_EQ(baud, 1200);
    EXPECT_EQ(data, 7);
    EXPECT_EQ(parity, 'E');
    EXPECT_EQ(stop, 1);
}

TEST_F(ComPty, CloseLeavesTheTerminalAsItWasFound) {
    termios before = pty.settings();
    ASSERT_EQ(com_open("COM1", 0), kPort);
    com_set_line(kPort, 115200, 8, 'N', 2);
    EXPECT_EQ(com_close(kPort), 0);
    termios after = pty.settings();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST_F(ComPty, SecondOpenOfTheSameDeviceIsRefused) {
    ASSERT_EQ(com_open("COM1", 0), kPort);
    use_path(1, pty.slave_path().c_str());
    EXPECT_EQ(com_open("COM2", 0), kComNoPort);
    EXPECT_EQ(com_ports[1].is_open, 0);
    com_close(kPort);
    EXPECT_EQ(com_open("COM2", 0), 1);
}

TEST_F(ComPty, PathsThatAreNoUsablePort) {
    char file[] = "/tmp/com_pty_testXXXXXX";
    int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    for (const char* path : {static_cast<const char*>(file), "/dev/null", "/nonexistent/tty"}) {
        use_path(0, path);
        EXPECT_EQ(com_open("COM1", 0), kComNoPort) << path;
        EXPECT_EQ(com_ports[kPort].is_open, 0);
    }
    unlink(file);
}

TEST_F(ComPty, SendHeldByXoffEndsSoonWhenTheFarEndGoes) {
    ASSERT_EQ(com_open("COM1", 0), kPort);
    com_set_flow(kPort, kComFlowXonXoff);
    pty.write(std::vector<std::uint8_t>{kComXoff});
    ASSERT_TRUE(wait_for_hold(1));
    pty.close_master();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(com_put_byte(kPort, 'x'), kComNotOpen);
    // Not the 31 seconds of a live line that never sends XON: about one second (the bound leaves
    // room for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(com_close(kPort), 0);
}

}  // namespace
