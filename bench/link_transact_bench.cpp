// SPDX-License-Identifier: Apache-2.0
// Transactions over a pseudo-terminal against a control thread that answers every block at
// once: how many 4-byte requests with 4-byte replies go through a second, what each costs in
// CPU time, and how much CPU the reply wait uses while the control stays silent.
//
// The CPU figures are of the whole process (the caller and the port's receiver thread) less
// the control thread's own time.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "link/errors.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"

namespace {

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The control's side of the block procedure, reduced to what the benchmark needs: every
// block of the PC is taken and answered with T_OK, after `reply_delay_ms`.
class EchoControl {
   public:
    EchoControl(int master, int reply_delay_ms)
        : master_(master), reply_delay_ms_(reply_delay_ms), thread_([this] { run(); }) {}
    ~EchoControl() {
        stop_ = true;
        thread_.join();
    }
    // The CPU time the control thread has used so far.
    double cpu_seconds_used() {
        clockid_t id{};
        timespec ts{};
        if (pthread_getcpuclockid(thread_.native_handle(), &id) != 0) return 0;
        clock_gettime(id, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

   private:
    enum class State { kIdle, kBlock, kBlockDle, kBcc, kAwaitEot, kAwaitReady, kAwaitAck };

    void write_bytes(std::vector<std::uint8_t> bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
        }
    }

    void send_reply_block() {
        const std::uint8_t reply[] = {'T', '_', 'O', 'K'};
        std::vector<std::uint8_t> wire = {kLinkDle, kLinkStx};
        std::uint8_t bcc = kLinkEtx;
        for (std::uint8_t b : reply) {
            wire.push_back(b);
            bcc ^= b;
        }
        wire.insert(wire.end(), {kLinkDle, kLinkEtx, bcc});
        write_bytes(wire);
    }

    void on_byte(std::uint8_t byte) {
        switch (state_) {
            case State::kIdle:
                if (byte == kLinkEnq) write_bytes({kLinkDle, kLinkReady});
                if (byte == kLinkDle) state_ = State::kBlockDle;
                break;
            case State::kBlock:
                if (byte == kLinkDle) state_ = State::kBlockDle;
                break;
            case State::kBlockDle:
                state_ = byte == kLinkEtx ? State::kBcc : State::kBlock;
                break;
            case State::kBcc:
                write_bytes({kLinkDle, kLinkAck});
                state_ = State::kAwaitEot;
                break;
            case State::kAwaitEot:
                if (byte != kLinkEot) break;
                if (reply_delay_ms_ > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(reply_delay_ms_));
                }
                write_bytes({kLinkEnq});
                state_ = State::kAwaitReady;
                break;
            case State::kAwaitReady:
                if (byte == kLinkReady) {
                    send_reply_block();
                    state_ = State::kAwaitAck;
                }
                break;
            case State::kAwaitAck:
                if (byte == kLinkAck) {
                    write_bytes({kLinkEot});
                    state_ = State::kIdle;
                }
                break;
        }
    }

    void run() {
        while (!stop_) {
            pollfd pfd{master_, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0) continue;
            std::uint8_t chunk[256];
            ssize_t n = ::read(master_, chunk, sizeof chunk);
            for (ssize_t i = 0; i < n; ++i) on_byte(chunk[i]);
        }
    }

    int master_;
    std::atomic<bool> stop_{false};
    const int reply_delay_ms_;
    State state_ = State::kIdle;
    std::thread thread_;
};

int open_master(char* slave_path, std::size_t size) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    if (ptsname_r(master, slave_path, size) != 0) return -1;
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    return master;
}

std::uint16_t one_transaction() {
    const std::uint8_t request[] = {'R', '_', 'S', 'T'};
    std::uint8_t reply[kLinkBufferSize] = {'T', '_', 'O', 'K'};
    std::uint16_t length = sizeof reply;
    return link_transact(request, sizeof request, reply, length);
}

}  // namespace

int main() {
    char slave[128] = {};
    int master = open_master(slave, sizeof slave);
    if (master < 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    // Keep a descriptor of the slave so that the master stays usable between opens.
    int held_slave = open(slave, O_RDWR | O_NOCTTY);
    setenv("ZEM_COM1", slave, 1);
    ScopedFakeKeyboard keys;  // the reply wait watches the keyboard; keep the terminal out

    std::int32_t baud = 115200;
    if (link_open("COM1", 0, baud, 'N') != kLinkOk) {
        std::fprintf(stderr, "cannot open the pseudo-terminal as COM1\n");
        return 1;
    }

    // Throughput: the control answers at once.
    constexpr int kWarmup = 50;
    constexpr int kTransactions = 3000;
    {
        EchoControl control(master, 0);
        for (int i = 0; i < kWarmup; ++i) one_transaction();
        double wall0 = wall_seconds(), cpu0 = cpu_seconds(RUSAGE_SELF);
        double control0 = control.cpu_seconds_used();
        int failures = 0;
        for (int i = 0; i < kTransactions; ++i) failures += one_transaction() != kLinkOk;
        double wall = wall_seconds() - wall0;
        double control_cpu = control.cpu_seconds_used() - control0;
        double cpu = cpu_seconds(RUSAGE_SELF) - cpu0 - control_cpu;
        if (failures) std::printf("failed transactions: %d of %d\n", failures, kTransactions);
        std::printf("transactions per second:        %.0f\n", kTransactions / wall);
        std::printf("wall time per transaction:      %.1f us\n", wall / kTransactions * 1e6);
        std::printf("CPU time per transaction:       %.1f us (%.0f%% of the wall time)\n",
                    cpu / kTransactions * 1e6, 100.0 * cpu / wall);
        std::printf("control thread per transaction: %.1f us\n", control_cpu / kTransactions * 1e6);
    }
    // Idle wait: the control takes the request and stays silent for a while before it
    // answers; the transaction sleeps in its reply wait meanwhile.
    {
        constexpr int kSilenceMs = 3000;
        EchoControl control(master, kSilenceMs);
        double wall0 = wall_seconds(), cpu0 = cpu_seconds(RUSAGE_SELF);
        double control0 = control.cpu_seconds_used();
        std::uint16_t result = one_transaction();
        double wall = wall_seconds() - wall0;
        double control_cpu = control.cpu_seconds_used() - control0;
        double cpu = cpu_seconds(RUSAGE_SELF) - cpu0 - control_cpu;
        std::printf(
            "reply wait of %.1f s (result %u): CPU %.3f ms, %.4f%% of one core "
            "(target: under 1%%)\n",
            wall, result, cpu * 1e3, 100.0 * cpu / wall);
    }

    link_close();
    close(held_slave);
    close(master);
    return 0;
}
