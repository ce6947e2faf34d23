// SPDX-License-Identifier: Apache-2.0
// Sending and fetching a 256 KiB binary file against the simulated control at 115200 baud with
// the line paced as a real one, measured in one run:
//  - the wall time of each direction against the time that every byte that crossed needs on
//    the line at that rate (the ENQ, DLE "0", DLE STX, the telegram with its DLE bytes doubled,
//    DLE ETX, BCC, DLE "1" and EOT of each block, both sides);
//  - the throughput as a share of the line rate, next to the ceiling that stop and wait with
//    252-byte telegrams allows (each S_FL waits for its T_OK);
//  - the CPU time of this process (the library and its receiver thread) per S_FL telegram;
//  - from one more round with the line trace on: the PC's own answer delays (from the
//    control's last byte to the PC's next one) as a share of that round's wall time, so that
//    what the library adds can be told from what the simulated line and control add.
//
//   build/bin/transfer_bench [KiB [baud]]
//   ZEMSIM=<path> runs another simulator program.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/sim_process.h"
#include "link/link.h"
#include "platform/line_trace.h"
#include "remote/access.h"
#include "remote/file_receive.h"
#include "remote/file_send.h"
#include "remote/file_transfer.h"
#include "testkit/scratch_directory.h"

namespace fs = std::filesystem;

namespace {

constexpr long kDefaultKiB = 256;
constexpr long kDefaultBaud = 115200;
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr int kRounds = 3;
constexpr std::uint8_t kDle = 0x10;
// The bytes of one block exchange besides its telegram: the sender's ENQ, DLE STX, DLE ETX,
// BCC and EOT; the receiver's DLE "0" and DLE "1".
constexpr long kFramingBytes = 1 + 2 + 2 + 1 + 1 + 2 + 2;
constexpr char kRemoteSent[] = "NC:SENT.BIN";
constexpr char kRemoteSource[] = "NC:SOURCE.BIN";

using Bytes = std::vector<std::uint8_t>;

// The bytes on the line for one block exchange of `telegram`.
long block_bytes(const Bytes& telegram) {
    long coded = 0;
    for (std::uint8_t b : telegram) coded += b == kDle ? 2 : 1;
    return coded + kFramingBytes;
}

Bytes telegram_of(const std::string& mnemonic, const Bytes& payload = {}) {
    Bytes t(mnemonic.begin(), mnemonic.end());
    t.insert(t.end(), payload.begin(), payload.end());
    return t;
}

Bytes name_and_type(const char* name) {
    std::string text(name);
    Bytes payload(text.begin(), text.end());
    payload.push_back(0);
    payload.push_back(kCmdTransferBinary);
    return payload;
}

// Every byte of a binary transfer of `data`: the request (C_FL and its T_OK for a send, R_FL
// for a fetch), each S_FL with the T_OK that acknowledges it, and T_FD.
long transfer_bytes(const Bytes& data, bool send, long& telegrams) {
    long total = send ? block_bytes(telegram_of("C_FL", name_and_type(kRemoteSent))) +
                            block_bytes(telegram_of("T_OK"))
                      : block_bytes(telegram_of("R_FL", name_and_type(kRemoteSource)));
    telegrams = 0;
    for (std::size_t at = 0; at < data.size(); at += kCmdFileDataSize) {
        auto end = data.begin() +
                   static_cast<std::ptrdiff_t>(std::min(at + kCmdFileDataSize, data.size()));
        Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at), end);
        total += block_bytes(telegram_of("S_FL", piece)) + block_bytes(telegram_of("T_OK"));
        ++telegrams;
    }
    return total + block_bytes(telegram_of("T_FD"));
}

// The share of the line rate that stop and wait allows for full S_FL telegrams without DLE
// bytes: their data against the bytes of the S_FL's and the T_OK's block exchanges.
double stop_and_wait_ceiling() {
    const Bytes full = telegram_of("S_FL", Bytes(kCmdFileDataSize, 0));
    return static_cast<double>(kCmdFileDataSize) /
           static_cast<double>(block_bytes(full) + block_bytes(telegram_of("T_OK")));
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Waits until the control has stored the file it was sent (just after the series' end).
bool stored(const fs::path& path, const Bytes& data) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path) && read_file(path) == data) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The PC's answer delays in a line trace: at every turn of the line from the control to the PC,
// the time from the control's last byte to the PC's first. Their sum in seconds; `turns` gets
// their number.
double pc_delays(const fs::path& trace, long& turns) {
    std::ifstream in(trace);
    std::string line;
    double sum = 0;
    double last_control = -1;
    turns = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        double time = 0;
        std::string direction, first;
        words >> time >> direction >> first;
        if (first == "telegram") continue;
        if (direction == "CTL>PC") {
            last_control = time;
        } else if (direction == "PC>CTL" && last_control >= 0) {
            sum += time - last_control;
            ++turns;
            last_control = -1;
        }
    }
    return sum;
}

struct Measured {
    double wall = 1e9;  // the best round
    double cpu = 1e9;
    bool ok = true;
    double traced_wall = 0;  // the traced round
    double pc_delay = 0;     // the PC's answer delays in it
    long turns = 0;
};

void take(Measured& m, double wall, double cpu, bool ok) {
    m.wall = std::min(m.wall, wall);
    m.cpu = std::min(m.cpu, cpu);
    m.ok = m.ok && ok;
}

void report(const char* what, const Measured& m, long bytes, long telegrams, std::size_t size,
            long baud) {
    const double line_time = static_cast<double>(bytes) * kBitsPerByte / static_cast<double>(baud);
    const double share =
        static_cast<double>(size) * kBitsPerByte / static_cast<double>(baud) / m.wall;
    std::printf(
        "  %s: %.3f s, line time of its %ld bytes %.3f s, ratio %.3f (target: within "
        "1.05)%s\n",
        what, m.wall, bytes, line_time, m.wall / line_time, m.ok ? "" : "  FAILED");
    std::printf(
        "    throughput %.1f%% of the line rate (stop-and-wait ceiling for %zu-byte "
        "telegrams: %.1f%%), CPU %.1f us per telegram\n",
        share * 100.0, kCmdFileDataSize, stop_and_wait_ceiling() * 100.0,
        m.cpu * 1e6 / static_cast<double>(telegrams));
    std::printf(
        "    traced round: %.3f s; the PC's answer delays: %ld turns of the line, %.1f us on "
        "average, %.1f%% of that round\n",
        m.traced_wall, m.turns, m.turns ? m.pc_delay * 1e6 / static_cast<double>(m.turns) : 0.0,
        m.traced_wall > 0 ? m.pc_delay / m.traced_wall * 100.0 : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const long kib = argc > 1 ? std::atol(argv[1]) : kDefaultKiB;
    std::int32_t baud = argc > 2 ? std::atoi(argv[2]) : kDefaultBaud;
    if (kib < 1 || kib > 65536 || baud < 110 || baud > 115200) {
        std::fprintf(stderr, "usage: transfer_bench [KiB 1..65536 [baud]]\n");
        return 2;
    }
    ScratchDirectory scratch("transfer_bench");
    const fs::path work = scratch.path();
    const fs::path root = work / "root";
    fs::create_directories(root / "NC");

    // Every byte value, DLE bytes among them, from a fixed generator.
    Bytes data(static_cast<std::size_t>(kib) * 1024);
    std::uint32_t state = 12345;
    for (std::uint8_t& b : data) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    std::ofstream(root / "NC" / "SOURCE.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    std::ofstream(work / "out.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    fs::current_path(work);

    auto sim = std::make_unique<bench_sim::Simulator>(
        std::vector<std::string>{"--root", root.string(), "--baud", std::to_string(baud), "--pace",
                                 "--log", (work / "log").string()});
    const std::string device = sim->device();
    if (device.empty()) {
        std::fprintf(stderr, "transfer_bench: zemsim did not start\n");
        return 1;
    }
    setenv("ZEM_COM1", device.c_str(), 1);
    std::int32_t rate = baud;
    bool ok = link_open("COM1", 0, rate, 'N') == 0 && cmd_login("FILE") == 0;

    struct Run {
        double wall;
        double cpu;
        bool ok;
    };
    auto send = [&] {
        fs::remove(root / "NC" / "SENT.BIN");
        double cpu = cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        std::uint16_t result = cmd_send_file("out.bin", kRemoteSent, kCmdTransferBinary);
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = cpu_seconds() - cpu;
        return Run{wall, cpu, result == 0 && stored(root / "NC" / "SENT.BIN", data)};
    };
    auto fetch = [&] {
        fs::remove(work / "back.bin");
        double cpu = cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        std::uint16_t result = cmd_receive_file(kRemoteSource, "back.bin", 1, kCmdTransferBinary);
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = cpu_seconds() - cpu;
        return Run{wall, cpu, result == 0 && read_file(work / "back.bin") == data};
    };
    auto traced = [&](auto run, Measured& m) {
        const fs::path trace = work / "trace";
        int error = 0;
        if (!plat_trace_open(trace.c_str(), &error)) return;
        Run r = run();
        plat_trace_close();
        m.ok = m.ok && r.ok;
        m.traced_wall = r.wall;
        m.pc_delay = pc_delays(trace, m.turns);
    };

    Measured sent, fetched;
    for (int round = 0; ok && round < kRounds; ++round) {
        Run r = send();
        take(sent, r.wall, r.cpu, r.ok);
        r = fetch();
        take(fetched, r.wall, r.cpu, r.ok);
    }
    if (ok) {
        traced(send, sent);
        traced(fetch, fetched);
    }
    link_close();
    sim.reset();
    fs::current_path("/");
    if (!ok) {
        std::fprintf(stderr, "transfer_bench: no connection to zemsim\n");
        return 1;
    }

    long send_telegrams = 0;
    long fetch_telegrams = 0;
    const long send_bytes = transfer_bytes(data, true, send_telegrams);
    const long fetch_bytes = transfer_bytes(data, false, fetch_telegrams);
    std::printf("binary transfer of %ld KiB at %d baud, line paced, best of %d rounds\n", kib, baud,
                kRounds);
    report("send", sent, send_bytes, send_telegrams, data.size(), baud);
    report("fetch", fetched, fetch_bytes, fetch_telegrams, data.size(), baud);
    return sent.ok && fetched.ok ? 0 : 1;
}
