// SPDX-License-Identifier: Apache-2.0
// Erasing 1,000 listed files against the simulated control at 115200 baud with the line paced
// as a real one, measured in one run three ways:
//  - the floor: a minimal stop-and-wait ping-pong over the same kind of pseudo-terminal against
//    the same simulator, which writes exactly the bytes the tool wrote (taken from a line trace
//    of a first run) and polls and reads on one thread until the control's answer is in;
//  - the tool's wall time against that floor, and against the time all its bytes need on the
//    line at that rate;
//  - the tool's CPU time per file.
//
//   build/bin/erase_bench [files [baud]]
//   ZEMSIM=<path> runs another simulator program; VELDWIPE=<path> times another tool program
//   (the line trace is always made with the veldwipe beside this program).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/erase_run.h"
#include "testkit/scratch_directory.h"

namespace fs = std::filesystem;
using namespace erase_bench;

namespace {

constexpr long kDefaultBaud = 115200;
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr std::uint8_t kDle = 0x10;

// Bytes of one block exchange around a telegram of `dle_coded` bytes (its DLE bytes counted
// twice): the sender's ENQ, DLE STX, the telegram, DLE ETX, BCC and EOT; the receiver's DLE "0"
// and DLE "1".
constexpr long kFramingBytes = 1 + 2 + 2 + 1 + 1 + 2 + 2;
// Connection setup: the ENQ of the probe and its DLE "0".
constexpr long kProbeBytes = 3;
// Rounds of floor and tool, taken in turns.
constexpr int kRounds = 3;

// The bytes on the line for every telegram in the simulator's log, and the telegram count.
long line_bytes(const fs::path& log, long& telegrams) {
    std::ifstream in(log);
    std::string line;
    long total = kProbeBytes;
    telegrams = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string direction, mnemonic, payload;
        words >> direction >> mnemonic >> payload;
        if (direction != "PC>CTL" && direction != "CTL>PC") continue;
        std::vector<std::uint8_t> bytes(mnemonic.begin(), mnemonic.end());
        for (std::size_t i = 0; i + 1 < payload.size(); i += 2) {
            bytes.push_back(
                static_cast<std::uint8_t>(std::stoi(payload.substr(i, 2), nullptr, 16)));
        }
        long coded = 0;
        for (std::uint8_t b : bytes) coded += b == kDle ? 2 : 1;
        total += coded + kFramingBytes;
        ++telegrams;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    long baud = argc > 2 ? std::atol(argv[2]) : kDefaultBaud;
    if (files < 1 || files > 9999 || baud < 110 || baud > 115200) {
        std::fprintf(stderr, "usage: erase_bench [files 1..9999 [baud]]\n");
        return 2;
    }
    const fs::path bin = program_dir();
    const char* tool_env = std::getenv("VELDWIPE");
    const std::string tool_program =
        tool_env && *tool_env ? std::string(tool_env) : (bin / "veldwipe").string();
    ScratchDirectory scratch("erase_bench");
    const fs::path work = scratch.path();
    write_erase_file(work / "BENCH.ERA", files);

    // 1. A traced run gives the bytes of the exchange, for the floor to play.
    std::string device;
    pid_t sim = start_sim(work, files, baud, "trace", device);
    if (device.empty()) {
        std::fprintf(stderr, "erase_bench: zemsim did not start\n");
        return 1;
    }
    ToolRun traced = run_tool((bin / "veldwipe").string(), work, device, baud,
                              {"ZEM_TRACE=" + (work / "trace").string()});
    stop_sim(sim);
    std::vector<Step> steps = steps_of_trace(work / "trace");

    // 2. The floor and the tool, each against a fresh control, in turns, so that a change of
    //    the machine's load meets both alike; the fastest of each counts.
    double floor = 1e9, floor_cpu = 0, wall = 1e9, cpu = 1e9;
    std::size_t floor_left = 0, left = 0;
    int exit_code = 0;
    for (int round = 0; round < kRounds; ++round) {
        sim = start_sim(work, files, baud, "floor", device);
        double cpu_before = bench_self_cpu();
        double f = ping_pong(device, baud, steps);
        double f_cpu = bench_self_cpu() - cpu_before;
        stop_sim(sim);
        floor_left = std::max(floor_left, files_left(work, "floor"));
        fs::remove_all(work / "root-floor");
        if (f < 0) floor = -1;
        if (floor > 0 && f < floor) {
            floor = f;
            floor_cpu = f_cpu;
        }

        sim = start_sim(work, files, baud, "tool", device);
        ToolRun run = run_tool(tool_program, work, device, baud, {});
        stop_sim(sim);
        left = std::max(left, files_left(work, "tool"));
        if (round + 1 < kRounds) fs::remove_all(work / "root-tool");
        if (run.exit_code != 0) exit_code = run.exit_code;
        wall = std::min(wall, run.wall);
        cpu = std::min(cpu, run.cpu);
    }

    long telegrams = 0;
    long bytes = line_bytes(work / "log-tool", telegrams);
    double line_time = static_cast<double>(bytes) * kBitsPerByte / static_cast<double>(baud);

    std::printf(
        "erase of %d files at %ld baud, line paced, best of %d rounds (exit code %d, "
        "%zu files left)\n",
        files, baud, kRounds, exit_code, left);
    std::printf("  telegrams: %ld, bytes on the line: %ld, ping-pong steps: %zu\n", telegrams,
                bytes, steps.size());
    std::printf(
        "  floor (one-thread ping-pong of the same bytes): %.3f s, CPU %.1f us per file, "
        "%zu files left\n",
        floor, floor_cpu * 1e6 / files, floor_left);
    std::printf("  tool: %.3f s, ratio to the floor: %.3f (target: within 1.05)\n", wall,
                floor > 0 ? wall / floor : 0.0);
    std::printf("  line time: %.3f s, tool against line time: %.3f, floor against it: %.3f\n",
                line_time, wall / line_time, floor / line_time);
    std::printf("  tool CPU: %.1f us per file (floor's: %.1f)\n", cpu * 1e6 / files,
                floor_cpu * 1e6 / files);
    bool ok = traced.exit_code == 0 && exit_code == 0 && left == 0 && floor > 0;
    return ok ? 0 : 1;
}
