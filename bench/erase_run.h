// SPDX-License-Identifier: Apache-2.0
// What the erase benchmarks share: the simulator started on a fresh control root of `files`
// files, the erase command file that lists them, and a timed run of the erase tool with its
// CPU time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/line_floor.h"
#include "bench/sim_process.h"

namespace erase_bench {

namespace fs = std::filesystem;

// Passed both to the simulator (--access-code) and to the tool (VELDWIPE_ACCESS_CODE), so one
// constant keeps the two in step. Its length also sets the run of asterisks that steps_of_trace
// looks for.
constexpr char kAccessCode[] = "40219";

// Resolves the link to the running binary, so programs beside it are found whatever the working
// directory is.
inline fs::path program_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// A descriptor of -1 leaves that stream inherited. The caller keeps its own descriptors and must
// wait for the returned pid.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_add,
                   int stdout_fd, int stdin_fd) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), env_add.begin(), env_add.end());
    std::vector<char*> argv, envp;
    // argv and envp point into these copies, which must therefore stay unchanged until execve.
    // Everything is built before the fork, so the child allocates nothing.
    std::vector<std::string> a = args, en = env;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : en) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (stdout_fd >= 0) dup2(stdout_fd, 1);
        if (stdin_fd >= 0) dup2(stdin_fd, 0);
        // execve does not search PATH, so args[0] must be a path to the program.
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent; the parent sees
        // a failed exec as exit code 127.
        _exit(127);
    }
    return pid;
}

// Starts the simulator on a fresh control root with `files` files; returns its pid and device.
inline pid_t start_sim(const fs::path& work, int files, long baud, const char* tag,
                       std::string& device) {
    // The tag names both root and log, so the runs of one benchmark stay apart in the same work
    // directory.
    fs::path root = work / (std::string("root-") + tag);
    fs::create_directories(root / "PLC");
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%04d.SYS", i);
        std::ofstream(root / "PLC" / name) << "data\n";
    }
    int sim_out[2];
    if (pipe(sim_out) != 0) return -1;
    pid_t sim = spawn({bench_sim::simulator_path(), "--root", root.string(), "--baud",
                       std::to_string(baud), "--pace", "--access-code", kAccessCode, "--log",
                       (work / (std::string("log-") + tag)).string(), "--once"},
                      {}, sim_out[1], -1);
    // With the parent's write end closed, the pipe can reach end of file if the simulator exits
    // early.
    close(sim_out[1]);
    device = bench_sim::read_device(sim_out[0]);
    close(sim_out[0]);
    return sim;
}

// Waiting as well as signalling means the simulator has finished with its root before callers
// count or delete files there.
inline void stop_sim(pid_t sim) {
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
}

// Must run before the root is removed: the iterator throws on a missing directory.
inline std::size_t files_left(const fs::path& work, const char* tag) {
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(work / (std::string("root-") + tag) / "PLC")) {
        (void)entry;
        ++left;
    }
    return left;
}

struct ToolRun {
    int exit_code = -1;
    double wall = 0;
    double cpu = 0;
};

inline ToolRun run_tool(const std::string& program, const fs::path& work, const std::string& device,
                        long baud, const std::vector<std::string>& env_more) {
    std::vector<std::string> env = {"ZEM_COM1=" + device,
                                    std::string("VELDWIPE_ACCESS_CODE=") + kAccessCode};
    env.insert(env.end(), env_more.begin(), env_more.end());
    std::string rate = "B";
    rate += std::to_string(baud);
    int devnull = open("/dev/null", O_RDWR);
    auto start = std::chrono::steady_clock::now();
    // With /dev/null as standard input, a read gets end of file at once, so no prompt can hold up
    // the timing.
    pid_t tool = spawn({program, (work / "BENCH.ERA").string(), rate}, env, devnull, devnull);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child, whereas RUSAGE_CHILDREN would add the simulators
    // reaped earlier.
    wait4(tool, &status, 0, &usage);
    ToolRun run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(devnull);
    // A tool ended by a signal counts as -1, which callers treat as a failure.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

using Step = BenchStep;

// The steps of a run from its line trace, with the access code put back where the trace masked
// it: the floor must send it as the tool did.
inline std::vector<Step> steps_of_trace(const fs::path& trace) {
    std::vector<Step> steps = bench_steps_of_trace(trace);
    const std::string mask(std::strlen(kAccessCode), '*');
    for (Step& step : steps) {
        std::string text(step.pc.begin(), step.pc.end());
        // The replacement has the mask's length, so the step keeps its byte count. It holds no
        // asterisk, so searching again from the same position moves on and the loop ends.
        for (std::size_t at = text.find(mask); at != std::string::npos; at = text.find(mask, at)) {
            text.replace(at, mask.size(), kAccessCode);
        }
        step.pc.assign(text.begin(), text.end());
    }
    return steps;
}

inline double play_steps(int fd, const std::vector<Step>& steps) {
    return bench_play_steps(fd, steps);
}

// Callers take a negative result as a failed run, not as a time.
inline double ping_pong(const std::string& device, long baud, const std::vector<Step>& steps) {
    return bench_ping_pong(device, baud, steps);
}

// Writes the erase command file that lists the `files` files, erased without asking.
inline void write_erase_file(const fs::path& path, int files) {
    std::ofstream list(path);
    list << "; " << files << " files, erased without asking\n";
    for (int i = 0; i < files; ++i) {
        char name[32];
        // Must match the names start_sim creates: 3 files give F0000.SYS to F0002.SYS in both
        // places.
        std::snprintf(name, sizeof name, "F%04d.SYS", i);
        list << "PLC:" << name << " Y\n";
    }
}

}  // namespace erase_bench
