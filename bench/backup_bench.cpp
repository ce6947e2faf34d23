// SPDX-License-Identifier: Apache-2.0
// A backup of 1,000 small files (ten directories of 100) from the simulated control at 115200
// baud with the line paced as a real one, by the zem program into a directory on the disk,
// measured in one run:
//  - the bytes that crossed the line, from a line trace of a first backup (ZEM_TRACE: the
//    connection, the login, the listings and every fetch);
//  - the wall time of untraced backups, each into a new directory (every file fetched, synced
//    and renamed into place, the manifest written), against the one-thread floor of the same
//    bytes (bench/line_floor.h: a ping-pong that writes what zem wrote and waits for what the
//    control sent, with no disk work at all). Target: within 1.05;
//  - the same against the time those bytes need on the line at that rate, and the time per
//    file.
// Floor and backup run in turns, each against a fresh control; the fastest of each counts.
//
//   build/bin/backup_bench [files [baud]]
//   ZEMSIM=<path> runs another simulator program, ZEM=<path> another zem.
//   BACKUP_BENCH_DIR=<dir> puts the backups there (default: beside the program, on its disk).
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/line_floor.h"
#include "bench/sim_process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultFiles = 1000;
constexpr long kDefaultBaud = 115200;
constexpr int kFilesPerDirectory = 100;
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr int kRounds = 3;

std::string program_beside(const char* variable, const char* name) {
    const char* env = std::getenv(variable);
    if (env && *env) return env;
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// The simulated control on a pseudo-terminal of its own, paced, PLC:\ current.
class Control : public bench_sim::Simulator {
   public:
    Control(const fs::path& work, long baud)
        : Simulator({"--root", (work / "root").string(), "--baud", std::to_string(baud), "--pace",
                     "--drive", "PLC:\\"}) {}
};

struct Backup {
    int status = -1;
    double wall = 0;
};

// One `zem backup` into `target` against a fresh control, timed from the program's start to
// its end; traced into `trace` when it is not empty.
Backup backup(const fs::path& work, long baud, const fs::path& target, const std::string& trace) {
    Backup run;
    Control control(work, baud);
    if (control.device().empty()) {
        std::fprintf(stderr, "backup_bench: zemsim did not start\n");
        return run;
    }
    const std::string zem = program_beside("ZEM", "zem");
    const std::string rate = std::to_string(baud);
    const std::string out = (work / "zem.out").string();
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        ::setenv("ZEM_COM1", control.device().c_str(), 1);
        if (!trace.empty()) ::setenv("ZEM_TRACE", trace.c_str(), 1);
        std::freopen(out.c_str(), "w", stdout);
        execl(zem.c_str(), zem.c_str(), "backup", "--quiet", "--baud", rate.c_str(), target.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The control's files: `files` of 40 to 200 bytes in directories of 100.
void make_control(const fs::path& root, int files) {
    std::uint32_t state = 4711;
    for (int i = 0; i < files; ++i) {
        fs::path directory = root / "PLC" / ("D" + std::to_string(i / kFilesPerDirectory));
        fs::create_directories(directory);
        state = state * 1664525u + 1013904223u;
        std::size_t size = 40 + (state >> 24) % 160;
        std::string content;
        for (std::size_t b = 0; b < size; ++b) {
            content += static_cast<char>('A' + (i + b) % 26);
        }
        std::ofstream(directory / ("P" + std::to_string(i) + ".NC"), std::ios::binary) << content;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : kDefaultFiles;
    const long baud = argc > 2 ? std::atol(argv[2]) : kDefaultBaud;
    if (files < 1 || files > 20000 || baud < 110 || baud > 115200) {
        std::fprintf(stderr, "usage: backup_bench [files 1..20000 [baud]]\n");
        return 2;
    }
    // The backups go to a real disk (a tmpfs would make the sync free).
    const char* base_env = std::getenv("BACKUP_BENCH_DIR");
    const fs::path base = base_env && *base_env ? fs::path(base_env)
                                                : fs::read_symlink("/proc/self/exe").parent_path();
    std::string pattern = (base / "backup_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "backup_bench: cannot make a directory in %s\n", base.c_str());
        return 1;
    }
    const fs::path work = pattern;
    make_control(work / "root", files);

    // 1. A traced backup gives the bytes that cross the line, for the floor to play; the
    //    trace's writes cost time, so it is not timed.
    const fs::path trace = work / "trace";
    const Backup traced = backup(work, baud, work / "traced", trace.string());
    const std::vector<BenchStep> steps = bench_steps_of_trace(trace);
    const long bytes = bench_step_bytes(steps);
    const double line_time = static_cast<double>(bytes) * kBitsPerByte / static_cast<double>(baud);

    // 2. The floor and the backup in turns, so that a change of the machine's load meets both
    //    alike; each backup into a new directory, so every file is fetched.
    double best = 1e9;
    double floor = 1e9;
    bool all_done = traced.status == 0;
    for (int round = 0; all_done && round < kRounds; ++round) {
        {
            Control control(work, baud);
            double played = bench_ping_pong(control.device(), baud, steps);
            if (played < 0) all_done = false;
            floor = std::min(floor, played < 0 ? 1e9 : played);
        }
        Backup run = backup(work, baud, work / ("round" + std::to_string(round)), "");
        all_done = all_done && run.status == 0;
        best = std::min(best, run.wall);
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    fs::remove_all(work);
    if (!all_done) {
        std::fprintf(stderr, "backup_bench: a backup or the floor did not complete (status %d)\n",
                     traced.status);
        return 1;
    }
    std::printf("backup of %d files at %ld baud, line paced, best of %d rounds (load %.1f)\n",
                files, baud, kRounds, load[0]);
    std::printf("  %ld bytes on the line, line time %.3f s\n", bytes, line_time);
    std::printf("  one-thread floor of the same bytes: %.3f s (%.2f of the line time)\n", floor,
                floor / line_time);
    std::printf(
        "  backup: %.3f s, %.2f ms per file, ratio to the floor %.3f (target: within "
        "1.05), to the line time %.3f\n",
        best, best * 1e3 / files, best / floor, best / line_time);
    return 0;
}
