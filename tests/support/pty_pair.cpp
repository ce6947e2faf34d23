// SPDX-License-Identifier: Apache-2.0
#include "tests/support/pty_pair.h"

#include "platform/tty_speed.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

// Opens a pseudo-terminal, puts it in raw mode and moves bytes through its master end. write()
// sends everything or throws, while read() gathers bytes up to a count or a deadline and returns
// what it has. The settings are read through the master too, which on Linux shows those of the
// slave.
PtyPair::PtyPair(bool hold_slave) {
    int slave = -1;
    char name[128] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    slave_path_ = name;
    termios raw{};
    tcgetattr(master_, &raw);
    // Without raw mode the terminal would echo input back to the master and translate line ends,
    // so bytes would not arrive as written.
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // On Linux, reading a master whose slave is closed everywhere fails with EIO; the held
    // descriptor prevents that.
    if (hold_slave) {
        held_slave_ = slave;
    } else {
        ::close(slave);
    }
}

PtyPair::~PtyPair() {
    close_master();
    if (held_slave_ >= 0) ::close(held_slave_);
}

void PtyPair::write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw std::runtime_error("pty write failed");
        }
        done += static_cast<std::size_t>(n);
    }
}

void PtyPair::write(const std::string& text) {
    write(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> PtyPair::read(std::size_t count, int timeout_ms) {
    std::vector<std::uint8_t> out;
    // One deadline for the whole call: each poll gets only the time left, so bytes trickling in do
    // not extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd pfd{master_, POLLIN, 0};
        int rc = poll(&pfd, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) break;
        std::uint8_t chunk[256];
        // Never asks for more than is missing, so later bytes stay in the terminal for the next
        // read().
        std::size_t want = std::min(sizeof chunk, count - out.size());
        ssize_t n = ::read(master_, chunk, want);
        if (n <= 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

termios PtyPair::settings() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
}

long PtyPair::baud() const {
    termios t = settings();
    return pty_speed_to_baud(cfgetospeed(&t));
}

void PtyPair::close_master() {
    if (master_ >= 0) {
        ::close(master_);
        // Marks it closed, so that the destructor's call does nothing after a test has hung up.
        master_ = -1;
    }
}

long pty_speed_to_baud(speed_t speed) {
    return plat_tty_baud_of(speed);
}
