// SPDX-License-Identifier: Apache-2.0
// The tty device against a pseudo-terminal: raw bytes both ways, settings as the far end sees
// them, exclusive use, putting back at close and on a signal, and a far end that goes away.
#include "platform/serial_tty.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/restore.h"
#include "tests/support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

// A unique_ptr does not call its deleter for null, so a failed open becomes an empty Device and
// tty_serial_close sees only devices that were opened.
struct DeviceCloser {
    void operator()(PlatSerialDevice* d) const { tty_serial_close(d); }
};
using Device = std::unique_ptr<PlatSerialDevice, DeviceCloser>;

Device open_tty(const std::string& path) {
    return Device(tty_serial_open(path.c_str()));
}

// Collects what the receiver thread hands over.
struct Collector {
    // Guards the bytes, which the receiver thread appends while the test thread waits for them.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::uint8_t> bytes;

    // Reception takes a plain function and a pointer, so the collector travels as `self` and must
    // outlive the reception.
    static void handler(void* self, const std::uint8_t* data, std::size_t count) {
        auto* c = static_cast<Collector*>(self);
        std::lock_guard<std::mutex> guard(c->mutex);
        if (count == 0) c->gone_told = true;
        c->bytes.insert(c->bytes.end(), data, data + count);
        c->arrived.notify_all();
    }
    bool gone_told = false;

    // Returns a copy of what has arrived when the count is reached or the time is up. It can be
    // shorter than asked for, so callers compare the result and do not rely on the wait alone.
    std::vector<std::uint8_t> wait_for(std::size_t count, int timeout_ms = 2000) {
        std::unique_lock<std::mutex> guard(mutex);
        arrived.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                         [&] { return bytes.size() >= count; });
        return bytes;
    }
};

std::vector<std::uint8_t> every_byte_value() {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    return all;
}

// A cooked terminal setting that differs from raw mode in every way that matters.
termios cooked_setting(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    t.c_iflag = ICRNL | IXON | IXOFF | INLCR | ISTRIP;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    // Only the size, parity and stop bits are replaced; other control flags stay as found. Two
    // stop bits at 4800 baud make a setting that the tests can recognise later.
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | CS8 | CSTOPB | CREAD;
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    tcsetattr(fd, TCSANOW, &t);
    // Read back because the terminal driver may alter what it is given, and later comparisons need
    // the setting that really holds.
    tcgetattr(fd, &t);
    return t;
}

// Compares field by field, so a failure names the part that differs and padding in the structure
// cannot cause a false one.
void expect_same_setting(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
    EXPECT_EQ(0, std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc));
}

TEST(SerialTty, EveryByteValuePassesUnchangedBothWays) {
    PtyPair pty;
    // Left in force, ICRNL would turn 13 into 10, ISTRIP would clear the top bit, IXON would
    // swallow 17 and 19, and ICANON would hold bytes until a line ended.
    cooked_setting(pty.master_fd());  // the device must undo all of it
    Device device = open_tty(pty.slave_path());
    ASSERT_TRUE(device);
    Collector collector;
    ASSERT_EQ(device->start_reception(Collector::handler, &collector), kPlatSerialOk);

    std::vector<std::uint8_t> all = every_byte_value();
    pty.write(all);
    EXPECT_EQ(collector.wait_for(256), all);

    ASSERT_EQ(device->write(all.data(), all.size()), kPlatSerialOk);
    // With ONLCR still on, the single 10 would arrive as 13 10 and shift everything after it.
    EXPECT_EQ(pty.read(256, 2000), all);
    // The collector is declared after the device and so is destroyed first. Reception has to end
    // here, before the handler could be given a dead pointer.
    device->stop_reception();
}

TEST(SerialTty, FormatIsWhatTheFarEndSeesAndReadsBack) {
    PtyPair pty;
    Device device = open_tty(pty.slave_path());
    ASSERT_TRUE(device);
    struct Case {
        std::uint16_t divisor;
        std::uint8_t data_bits;
        char parity;
        std::uint8_t stop_bits;
        long baud;
    };
    // The rate is 115200 divided by the divisor: 12 gives 9600 and 2304 gives 50. 1047 gives
    // 110.03, which must be taken as 110, so a divisor need not hit its rate exactly.
    const Case cases[] = {{12, 7, 'E', 2, 9600}, {1, 8, 'N', 1, 115200}, {1047, 5, 'O', 1, 110},
                          {6, 6, 'N', 2, 19200}, {2304, 8, 'O', 2, 50},  {3, 8, 'N', 1, 38400}};
    for (const Case& c : cases) {
        ASSERT_EQ(device->set_format({c.divisor, c.data_bits, c.parity, c.stop_bits}),
                  kPlatSerialOk)
            << c.baud;
        // A pseudo-terminal keeps the speed and the stop bits; its kernel driver forces 8
        // data bits without parity, so those are only read back from the device.
        termios seen = pty.settings();
        EXPECT_EQ(pty.baud(), c.baud);
        EXPECT_EQ((seen.c_cflag & CSTOPB) != 0, c.stop_bits == 2);
        PlatLineFormat back;
        ASSERT_EQ(device->get_format(&back), kPlatSerialOk);
        EXPECT_EQ(back.divisor, c.divisor);
        EXPECT_EQ(back.data_bits, c.data_bits);
        EXPECT_EQ(back.parity, c.parity);
        EXPECT_EQ(back.stop_bits, c.stop_bits);
    }
}

TEST(SerialTty, RatesWithoutATermiosSpeedAreRefusedAndChangeNothing) {
    PtyPair pty;
    Device device = open_tty(pty.slave_path());
    ASSERT_TRUE(device);
    ASSERT_EQ(device->set_format({12, 8, 'N', 1}), kPlatSerialOk);
    // The refused formats also ask for two stop bits, which a pseudo-terminal keeps, so a change
    // applied halfway would show against this snapshot.
    termios before = pty.settings();
    // 115200 / 1152 = 100 baud and 115200 / 0xC200 = 2 baud have no termios speed.
    EXPECT_EQ(device->set_format({1152, 7, 'E', 2}), kPlatSerialRefused);
    EXPECT_EQ(device->set_format({0xC200, 7, 'E', 2}), kPlatSerialRefused);
    expect_same_setting(pty.settings(), before);
}

TEST(SerialTty, DivisorZeroStopsTheClockAndReadsBackAsZero) {
    PtyPair pty;
    Device device = open_tty(pty.slave_path());
    ASSERT_TRUE(device);
    ASSERT_EQ(device->set_format({12, 8, 'N', 1}), kPlatSerialOk);
    // Zero cannot go through the division that yields a rate, yet it is accepted. The device
    // reports it back while the terminal stays at 115200 / 12 = 9600.
    ASSERT_EQ(device->set_format({0, 8, 'N', 1}), kPlatSerialOk);
    PlatLineFormat back;
    device->get_format(&back);
    EXPECT_EQ(back.divisor, 0);
    EXPECT_EQ(pty.baud(), 9600);  // the speed stays: no hang-up as B0 would give
}

TEST(SerialTty, RawModeAndSettingsPutBackAtClose) {
    PtyPair pty;
    // Taken before the device opens, as this is the state that closing must bring back.
    termios found = cooked_setting(pty.master_fd());
    {
        Device device = open_tty(pty.slave_path());
        ASSERT_TRUE(device);
        termios raw = pty.settings();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | IXOFF | INLCR | ISTRIP), 0u);
        EXPECT_EQ(raw.c_oflag & OPOST, 0u);
        // The found format and speed stay until the driver sets its own.
        EXPECT_NE(raw.c_cflag & CSTOPB, 0u);
        EXPECT_EQ(pty.baud(), 4800);
        ASSERT_EQ(device->set_format({1, 8, 'N', 1}), kPlatSerialOk);
        // The break is still on when the scope ends, so putting the settings back is tested from
        // that state too.
        device->set_break(true);
    }
    expect_same_setting(pty.settings(), found);
}

TEST(SerialTty, SettingsPutBackWhenASignalEndsTheProgram) {
    PtyPair pty;
    termios found = cooked_setting(pty.master_fd());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A raw pointer, with no close on the way to the signal, so only the signal path can put
        // the settings back.
        PlatSerialDevice* device = tty_serial_open(pty.slave_path().c_str());
        // _exit keeps the forked copy from running the parent's exit handlers. Codes 10 and 11
        // name the step that failed, and 12 means the program outlived the signal.
        if (device == nullptr) _exit(10);
        if (device->set_format({12, 8, 'N', 1}) != kPlatSerialOk) _exit(11);
        plat_restore_install_signals(3);
        raise(SIGTERM);
        _exit(12);
    }
    int status = 0;
    // Waiting first makes sure the child has finished restoring before the settings are compared.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must exit with the code given to plat_restore_install_signals, not be killed by
    // the signal itself.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    expect_same_setting(pty.settings(), found);
}

TEST(SerialTty, OnlyOneOpenAtATime) {
    PtyPair pty;
    Device first = open_tty(pty.slave_path());
    ASSERT_TRUE(first);
    // The refused open must leave the first device holding the terminal; only its reset lets the
    // last open succeed.
    EXPECT_FALSE(open_tty(pty.slave_path()));
    first.reset();
    EXPECT_TRUE(open_tty(pty.slave_path()));
}

TEST(SerialTty, PathsThatAreNoTerminal) {
    // A writable array, because mkstemp replaces the six X's in place. The file can be opened, so
    // it must be refused for not being a terminal.
    char file[] = "/tmp/serial_tty_testXXXXXX";
    int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_FALSE(open_tty(file));
    unlink(file);
    EXPECT_FALSE(open_tty("/dev/null"));
    EXPECT_FALSE(open_tty("/nonexistent/ttyZ9"));
    EXPECT_FALSE(open_tty(""));
}

TEST(SerialTty, PseudoTerminalReportsLinesOnAndRemembersDtrAndRts) {
    PtyPair pty;
    Device device = open_tty(pty.slave_path());
    ASSERT_TRUE(device);
    // A pseudo-terminal has no modem lines, so the device reports all three inputs as on;
    // otherwise a program waiting for CTS would wait forever.
    EXPECT_EQ(device->modem_status(), kPlatCts | kPlatDsr | kPlatDcd);
    EXPECT_TRUE(device->dtr());
    EXPECT_TRUE(device->rts());
    // DTR goes off alone first, which shows that the two outputs are remembered separately.
    EXPECT_EQ(device->set_dtr(false), kPlatSerialOk);
    EXPECT_FALSE(device->dtr());
    EXPECT_TRUE(device->rts());
    EXPECT_EQ(device->set_rts(false), kPlatSerialOk);
    EXPECT_FALSE(device->rts());
    EXPECT_FALSE(device->take_overrun());
    EXPECT_EQ(device->set_break(true), kPlatSerialOk);
    EXPECT_EQ(device->set_break(false), kPlatSerialOk);
}

TEST(SerialTty, FarEndClosedEndsReceptionAndWritesFailAtOnce) {
    PtyPair pty(false);
    Device device = open_tty(pty.slave_path());
    ASSERT_TRUE(device);
    Collector collector;
    ASSERT_EQ(device->start_reception(Collector::handler, &collector), kPlatSerialOk);
    pty.write(std::string("ab"));
    // Waiting for both bytes before the far end closes keeps the data from racing with the
    // hang-up.
    EXPECT_EQ(collector.wait_for(2).size(), 2u);
    pty.close_master();
    // The loss is noticed some time after the close, so the test polls for up to two seconds.
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!device->is_gone() && Clock::now() < deadline) usleep(1000);
    EXPECT_TRUE(device->is_gone());
    std::uint8_t byte = 'x';
    auto start = Clock::now();
    EXPECT_EQ(device->write(&byte, 1), kPlatSerialGone);
    // The lines a pseudo-terminal otherwise reports as on must all read off once the far end is
    // gone.
    EXPECT_EQ(device->modem_status(), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    device->stop_reception();  // returns: the thread has ended
    device.reset();            // and so does close
}

}  // namespace
