// SPDX-License-Identifier: Apache-2.0
// Feeding an NC program to the simulated control at 115200 baud with the line paced as a real
// one, measured in one run, in two settings:
//  - 5,000 lines through a DNC buffer of 100 lines that the control works off at once (so every
//    101st line is refused, the control reports ready and the feed goes on);
//  - 150 lines through the same buffer that the machine takes 61 s to work off, with a reply
//    limit of 60 s and no key that can come (as in a script): the full buffer is waited out,
//    longer than the reply limit, and the feed goes on.
// For each:
//  - the bytes that crossed the line, from a line trace of a first feed (the connection, the
//    login and the feed);
//  - the wall time of untraced feeds against the floor of the same bytes (bench/line_floor.h),
//    a one-thread ping-pong over the same kind of line against a fresh control, which takes
//    what the line, the simulator and the machine's work take on their own (target: within
//    1.03), and against the time those bytes need on the line at that rate;
//  - the CPU time per line of this process (the feed and the port's receiver thread).
// Floor and feed run in turns, each against a fresh control; the fastest of each counts.
//
//   build/bin/dnc_feed_bench [lines [baud]]   the first setting only, with these figures
//   ZEMSIM=<path> runs another simulator program.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/line_floor.h"
#include "bench/sim_process.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/line_trace.h"
#include "remote/access.h"
#include "remote/nc_program.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultLines = 5000;
constexpr long kDefaultBaud = 115200;
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr long kBufferLines = 100;
constexpr double kTarget = 1.03;
// The reply limit of a script (ZEM_REPLY_TIMEOUT's value when no key can come).
constexpr std::uint16_t kScriptReplyLimitS = 60;

struct Setting {
    int lines;
    long drain_ms;  // the machine's time to work a full buffer off
    int rounds;
};

// The simulated control on a pseudo-terminal of its own: started with the DNC buffer, paced.
class Control : public bench_sim::Simulator {
   public:
    Control(const fs::path& work, long baud, long drain_ms)
        : Simulator({"--root", make_root(work), "--baud", std::to_string(baud), "--pace",
                     "--dnc-buffer", std::to_string(kBufferLines), "--dnc-drain-ms",
                     std::to_string(drain_ms)}) {}

   private:
    static std::string make_root(const fs::path& work) {
        fs::create_directories(work / "root");
        return (work / "root").string();
    }
};

struct Feed {
    std::uint16_t result = 0xffff;
    double wall = 0;
    double cpu = 0;
};

// One feed against a fresh control, timed from the opening of the line to the program's end;
// traced into `trace` when it is not empty.
Feed feed(const fs::path& work, const std::string& program, long baud, long drain_ms,
          const std::string& trace) {
    Feed run;
    Control control(work, baud, drain_ms);
    if (control.device().empty()) {
        std::fprintf(stderr, "dnc_feed_bench: zemsim did not start\n");
        return run;
    }
    ::setenv("ZEM_COM1", control.device().c_str(), 1);
    cmd_nc_reset();
    cmd_nc_state = kNcEnded;
    int error = 0;
    if (!trace.empty() && !plat_trace_open(trace.c_str(), &error)) {
        std::fprintf(stderr, "dnc_feed_bench: cannot write %s\n", trace.c_str());
    }
    const double cpu_before = bench_self_cpu();
    const auto start = std::chrono::steady_clock::now();
    std::int32_t rate = static_cast<std::int32_t>(baud);
    run.result = link_open("COM1", 0, rate, 'N');
    if (run.result == 0) run.result = cmd_login("DNC");
    if (run.result == 0) run.result = cmd_nc_start(program.c_str());
    if (run.result == 0) run.result = cmd_nc_run();
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = bench_self_cpu() - cpu_before;
    if (!trace.empty()) plat_trace_close();
    cmd_logout("");
    link_close();
    return run;
}

// One setting measured; false when a feed failed or the figure missed its target.
bool measure(const Setting& setting, long baud) {
    char pattern[] = "/tmp/dnc_feed_bench_XXXXXX";
    if (!mkdtemp(pattern)) return false;
    const fs::path work = pattern;
    const std::string program = (work / "PART1.NC").string();
    {
        std::ofstream out(program, std::ios::binary);
        for (int i = 0; i < setting.lines; ++i) {
            out << "N" << i << " G01 X" << i % 113 << ".5 Y-" << i % 37 << " F2000\r\n";
        }
    }

    // 1. A traced feed gives the bytes that cross the line, for the floor to play; the trace's
    //    writes cost time, so it is not timed.
    const fs::path trace = work / "trace";
    const Feed traced = feed(work, program, baud, setting.drain_ms, trace.string());
    const std::vector<BenchStep> steps = bench_steps_of_trace(trace);
    const long bytes = bench_step_bytes(steps);
    const double line_time = static_cast<double>(bytes) * kBitsPerByte / static_cast<double>(baud);

    // 2. The floor and the feed in turns, so that a change of the machine's load meets both
    //    alike.
    Feed best;
    best.wall = 1e9;
    double floor = 1e9;
    bool all_ended = traced.result == 0;
    for (int round = 0; round < setting.rounds; ++round) {
        {
            Control control(work, baud, setting.drain_ms);
            // The machine's work on a full buffer is a silence of the control's.
            const int quiet_ms = 5000 + static_cast<int>(setting.drain_ms);
            const double f = bench_ping_pong(control.device(), baud, steps, quiet_ms);
            if (f < 0) all_ended = false;
            floor = std::min(floor, f);
        }
        const Feed run = feed(work, program, baud, setting.drain_ms, "");
        all_ended = all_ended && run.result == 0;
        if (run.wall < best.wall) best = run;
    }
    fs::remove_all(work);

    const long refusals = (setting.lines - 1) / kBufferLines;
    const double against_floor = best.wall / floor;
    std::printf(
        "DNC feed of %d lines at %ld baud, line paced, buffer of %ld lines (%ld refusals), "
        "full for %.1f s each time, reply limit %u s, best of %d rounds (%s)\n",
        setting.lines, baud, kBufferLines, refusals, setting.drain_ms / 1000.0, kScriptReplyLimitS,
        setting.rounds, all_ended ? "every feed reached the end" : "A FEED FAILED");
    std::printf("  bytes on the line: %ld, line time: %.3f s\n", bytes, line_time);
    std::printf(
        "  floor (one-thread ping-pong of the same bytes): %.3f s; feed: %.3f s; feed against "
        "the floor: %.3f (target: within %.2f)\n",
        floor, best.wall, against_floor, kTarget);
    std::printf("  against the line time: floor %.3f, feed %.3f\n", floor / line_time,
                best.wall / line_time);
    std::printf("  CPU: %.1f us per line (%.3f s in all)\n", best.cpu * 1e6 / setting.lines,
                best.cpu);
    return all_ended && against_floor <= kTarget;
}

}  // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : kDefaultLines;
    const long baud = argc > 2 ? std::atol(argv[2]) : kDefaultBaud;
    if (lines < 1 || lines > 60000 || baud < 110 || baud > 115200) {
        std::fprintf(stderr, "usage: dnc_feed_bench [lines 1..60000 [baud]]\n");
        return 2;
    }
    // No key can come and the reply limit is that of a script: a full buffer must still be
    // waited out however long the machine takes.
    ScopedFakeKeyboard keys;
    keys->set_interactive(false);
    keys->end_input();
    link_reply_limit_s = kScriptReplyLimitS;

    std::vector<Setting> settings = {{lines, 0, 2}};
    if (argc <= 1) settings.push_back({150, 61000, 1});
    bool good = true;
    for (const Setting& setting : settings) good = measure(setting, baud) && good;
    return good ? 0 : 1;
}
