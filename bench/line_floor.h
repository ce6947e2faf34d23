// SPDX-License-Identifier: Apache-2.0
// The floor of an exchange on a paced line, for the benchmarks that time a program against the
// simulated control: a minimal stop-and-wait ping-pong over the same kind of pseudo-terminal,
// which writes exactly the bytes the program wrote (taken from a line trace of a run) and polls
// and reads on one thread until the control's answer is in. What a program takes beyond the
// floor is its own cost; what the floor takes beyond the line time is the line's and the
// simulator's.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// One step of the ping-pong: what the PC wrote, and how many bytes the control sent before the
// PC's next write.
struct BenchStep {
    std::vector<std::uint8_t> pc;
    std::size_t control_bytes = 0;
};

// The steps of a run, from its line trace: "<time> PC>CTL 05" and "<time> CTL>PC 10 30" lines
// (the decoded telegram lines are passed over).
inline std::vector<BenchStep> bench_steps_of_trace(const std::filesystem::path& trace) {
    std::ifstream in(trace);
    std::vector<BenchStep> steps;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string time, direction, first;
        words >> time >> direction >> first;
        if (first == "telegram" || (direction != "PC>CTL" && direction != "CTL>PC")) continue;
        std::vector<std::uint8_t> bytes;
        for (std::string hex = first; !hex.empty(); hex.clear(), words >> hex) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16)));
        }
        if (direction == "PC>CTL") {
            if (steps.empty() || steps.back().control_bytes > 0) steps.emplace_back();
            steps.back().pc.insert(steps.back().pc.end(), bytes.begin(), bytes.end());
        } else if (!steps.empty()) {
            steps.back().control_bytes += bytes.size();
        }
    }
    return steps;
}

// Every byte of the steps, both ways.
inline long bench_step_bytes(const std::vector<BenchStep>& steps) {
    long bytes = 0;
    for (const BenchStep& step : steps) {
        bytes += static_cast<long>(step.pc.size() + step.control_bytes);
    }
    return bytes;
}

// The CPU time this process has used so far (all its threads).
inline double bench_self_cpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Plays the steps on `fd` (a tty or a socket), one thread, write then poll and read until the
// control's bytes are in. Returns the wall time, or a negative value when the control stopped
// answering as it did for the program.
// A control that stays silent longer than `quiet_ms` has failed the floor.
inline double bench_play_steps(int fd, const std::vector<BenchStep>& steps, int quiet_ms = 5000) {
    auto start = std::chrono::steady_clock::now();
    std::uint8_t buffer[4096];
    // Counted over the whole run: a read may bring bytes that belong to the next step already.
    std::size_t expected = 0;
    std::size_t got = 0;
    for (const BenchStep& step : steps) {
        if (write(fd, step.pc.data(), step.pc.size()) != static_cast<ssize_t>(step.pc.size())) {
            return -1;
        }
        expected += step.control_bytes;
        while (got < expected) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, quiet_ms) <= 0) {
                std::fprintf(stderr, "the control did not answer step %zu of the floor\n",
                             static_cast<std::size_t>(&step - steps.data()));
                return -1;
            }
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return -1;
            got += static_cast<std::size_t>(n);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor on the simulator's pseudo-terminal, opened raw at `baud`.
inline double bench_ping_pong(const std::string& device, long baud,
                              const std::vector<BenchStep>& steps, int quiet_ms = 5000) {
    auto start = std::chrono::steady_clock::now();
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    speed_t speed = baud == 115200  ? B115200
                    : baud == 57600 ? B57600
                    : baud == 38400 ? B38400
                    : baud == 19200 ? B19200
                                    : B9600;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
    double played = bench_play_steps(fd, steps, quiet_ms);
    close(fd);
    if (played < 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
