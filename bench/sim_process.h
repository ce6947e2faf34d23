// SPDX-License-Identifier: Apache-2.0
// The simulated control as the benchmarks start it: zemsim ($ZEMSIM, or the program beside
// the benchmark) with the given arguments, its device read from its first line through a pipe,
// stopped with SIGTERM when the object goes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace bench_sim {

// $ZEMSIM, or zemsim beside this program.
inline std::string simulator_path() {
    const char* path = std::getenv("ZEMSIM");
    if (path && *path) return path;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zemsim").string();
}

// Reads the simulator's "zemsim: listening on <device>" line from `fd` (at most 5 seconds);
// "" when it did not come.
inline std::string read_device(int fd) {
    std::string text;
    const std::string prefix = "zemsim: listening on ";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::size_t at = text.find(prefix);
        std::size_t end = at == std::string::npos ? at : text.find('\n', at);
        if (end != std::string::npos)
            return text.substr(at + prefix.size(), end - at - prefix.size());
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return {};
}

// One running simulator. `args` follow the program's name.
class Simulator {
   public:
    explicit Simulator(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return;
        std::vector<std::string> all = {simulator_path()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : all) argv.push_back(s.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);  // the child must not write the figures printed so far again
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        if (pid_ > 0) device_ = read_device(out[0]);
        close(out[0]);
    }
    ~Simulator() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Its device; "" when it did not start.
    const std::string& device() const { return device_; }

   private:
    pid_t pid_ = -1;
    std::string device_;
};

}  // namespace bench_sim
