// SPDX-License-Identifier: Apache-2.0
// What waiting for a byte costs, measured side by side on one pseudo-terminal:
//  1. the CPU time that com_get_byte uses per second while it waits 5 seconds on a silent line;
//  2. the delay from a byte written at the far end to com_get_byte returning it, against a
//     plain poll() + read() loop on the same device as the baseline.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "serial/com.h"

namespace {

constexpr int kSamples = 500;  // per round
constexpr int kRounds = 4;
constexpr std::uint16_t kSilentWaitTicks = 91;  // 5 seconds
constexpr int kWriterPauseUs = 300;             // lets the reader fall asleep first

std::uint64_t now_ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

struct Pty {
    int master = -1;
    char slave[128] = {};
};

bool open_pty(Pty& pty) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return false;
    if (ptsname_r(pty.master, pty.slave, sizeof pty.slave) != 0) return false;
    termios raw{};
    tcgetattr(pty.master, &raw);
    cfmakeraw(&raw);
    tcsetattr(pty.master, TCSANOW, &raw);
    return true;
}

struct Figures {
    double median_us;
    double p99_us;
};

Figures figures_of(std::vector<std::uint64_t> delays) {
    std::sort(delays.begin(), delays.end());
    auto at = [&](double q) {
        std::size_t i = static_cast<std::size_t>(q * static_cast<double>(delays.size() - 1));
        return static_cast<double>(delays[i]) / 1000.0;
    };
    return {at(0.5), at(0.99)};
}

// Runs `receive_one` kSamples times while a far-end thread writes one byte for each, after
// the receiver has gone to sleep; returns the delays from write to return.
std::vector<std::uint64_t> measure(int master, const std::function<bool()>& receive_one) {
    std::atomic<int> ready{0};
    std::atomic<std::uint64_t> written_at{0};
    std::atomic<bool> stop{false};
    std::thread far_end([&] {
        for (int i = 0; i < kSamples && !stop.load(); ++i) {
            while (ready.load() <= i && !stop.load()) usleep(50);
            usleep(kWriterPauseUs);
            std::uint8_t byte = static_cast<std::uint8_t>('a' + i % 26);
            written_at.store(now_ns(CLOCK_MONOTONIC));
            if (write(master, &byte, 1) != 1) break;
        }
    });
    std::vector<std::uint64_t> delays;
    for (int i = 0; i < kSamples; ++i) {
        ready.store(i + 1);
        if (!receive_one()) break;
        delays.push_back(now_ns(CLOCK_MONOTONIC) - written_at.load());
    }
    stop.store(true);
    far_end.join();
    return delays;
}

}  // namespace

int main() {
    Pty pty;
    if (!open_pty(pty)) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    setenv("ZEM_COM1", pty.slave, 1);
    std::int16_t port = com_open("COM1", 0);
    if (port < 0) {
        std::fprintf(stderr, "com_open failed: %d\n", port);
        return 1;
    }
    com_set_line(port, 115200, 8, 'N', 1);

    // 1. A silent line: how much CPU does a 5-second wait take?
    std::uint64_t cpu0 = now_ns(CLOCK_PROCESS_CPUTIME_ID);
    std::uint64_t wall0 = now_ns(CLOCK_MONOTONIC);
    std::uint8_t byte = 0;
    std::int16_t got = com_get_byte(port, byte, kSilentWaitTicks);
    double cpu_s = static_cast<double>(now_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / 1e9;
    double wall_s = static_cast<double>(now_ns(CLOCK_MONOTONIC) - wall0) / 1e9;
    std::printf(
        "silent wait: result %d after %.2f s, CPU %.3f ms = %.4f%% of one core "
        "(target < 1%%)\n",
        got, wall_s, cpu_s * 1000.0, 100.0 * cpu_s / wall_s);

    com_close(port);

    // 2. Delay from the far end's write to the byte in the caller's hands. The driver and the
    // baseline take turns, so that a change in the machine's load falls on both.
    std::vector<std::uint64_t> driver, baseline;
    for (int round = 0; round < kRounds; ++round) {
        port = com_open("COM1", 0);
        if (port < 0) return 1;
        com_set_line(port, 115200, 8, 'N', 1);
        std::vector<std::uint64_t> d = measure(pty.master, [&] {
            std::uint8_t b = 0;
            return com_get_byte(port, b, 18) == 1;
        });
        com_close(port);
        driver.insert(driver.end(), d.begin(), d.end());

        int fd = open(pty.slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
        std::vector<std::uint64_t> p = measure(pty.master, [&] {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 1000) != 1) return false;
            std::uint8_t b = 0;
            return read(fd, &b, 1) == 1;
        });
        close(fd);
        baseline.insert(baseline.end(), p.begin(), p.end());
    }

    const std::size_t total = static_cast<std::size_t>(kSamples) * kRounds;
    if (driver.size() < total || baseline.size() < total) {
        std::fprintf(stderr, "lost samples: driver %zu, baseline %zu\n", driver.size(),
                     baseline.size());
        return 1;
    }
    Figures d = figures_of(driver);
    Figures b = figures_of(baseline);
    std::printf("byte delay over %zu samples each (microseconds):\n", total);
    std::printf("  poll()+read() baseline: median %7.1f  p99 %7.1f\n", b.median_us, b.p99_us);
    std::printf("  com_get_byte:           median %7.1f  p99 %7.1f\n", d.median_us, d.p99_us);
    std::printf("  added by the driver:    median %7.1f  p99 %7.1f  (target: median < 100)\n",
                d.median_us - b.median_us, d.p99_us - b.p99_us);
    std::printf("  ratio driver/baseline:  median %7.2f  p99 %7.2f\n", d.median_us / b.median_us,
                d.p99_us / b.p99_us);
    close(pty.master);
    return 0;
}
