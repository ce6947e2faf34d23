// SPDX-License-Identifier: Apache-2.0
// Erasing 1,000 listed files against the simulated control at 115200 baud with the line paced
// as a real one, measured in one run, in turns: the tool on the simulator's pseudo-terminal
// directly, and the tool through ser2net serving that pseudo-terminal with RFC 2217 on a
// loopback port (ZEM_COM1=rfc2217://127.0.0.1:PORT), configured as the README shows
// (tcp(nodelay), chardelay: false). It prints the ratio of the two wall times, best of each.
// Beside it, the floor both ways: a one-thread ping-pong of the tool's own bytes (from a line
// trace of a first run) on the pseudo-terminal, and through ser2net (raw TCP, so that no
// Telnet is needed), which shows what ser2net's forwarding costs of itself. Last, once, the
// tool through ser2net with its default character delay, which holds each burst from the port
// back for two characters' time (at least a millisecond), to show what "chardelay: false"
// saves.
//
//   build/bin/erase_ser2net_bench [files [baud]]
//   ZEMSIM=<path> runs another simulator program, SER2NET=<path> another ser2net.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <thread>

#include "bench/erase_run.h"
#include "platform/net_connect.h"
#include "testkit/loopback.h"
#include "testkit/scratch_directory.h"

using namespace erase_bench;

namespace {

constexpr long kDefaultBaud = 115200;
constexpr int kRounds = 3;
constexpr int kStartTimeoutMs = 5000;

// Starts ser2net serving `device` on a free loopback port, with RFC 2217 or raw; returns its
// pid (or -1) and the port.
pid_t start_ser2net(const fs::path& work, const std::string& device, long baud, bool rfc2217,
                    bool chardelay, int& port) {
    const char* program = std::getenv("SER2NET");
    port = loopback_free_port();
    fs::path config = work / "ser2net.yaml";
    std::ofstream(config) << "%YAML 1.1\n---\nconnection: &bench\n"
                          << "  accepter: " << (rfc2217 ? "telnet(rfc2217)," : "")
                          << "tcp(nodelay),127.0.0.1," << port << "\n"
                          << "  connector: serialdev," << device << "," << baud << "n81,local\n"
                          << "  options:\n    chardelay: " << (chardelay ? "true" : "false")
                          << "\n";
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = spawn(
        {program && *program ? program : "/usr/sbin/ser2net", "-n", "-u", "-c", config.string()},
        {}, devnull, devnull);
    close(devnull);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (loopback_listening(port)) return pid;
        if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

struct Measured {
    double wall = 1e9;
    double cpu = 1e9;
    int exit_code = 0;
    std::size_t left = 0;
};

enum class Path { kDirect, kSer2net, kSer2netDefaultDelay };

// One run against a fresh simulator, on its pseudo-terminal or through ser2net: the tool, or
// (with `steps`) the floor's ping-pong.
bool run_once(const fs::path& bin, const fs::path& work, int files, long baud, Path path,
              const std::vector<Step>* steps, Measured& m) {
    const char* tag = path == Path::kDirect ? "pty" : "net";
    std::string device;
    pid_t sim = start_sim(work, files, baud, tag, device);
    if (device.empty()) return false;
    std::string name = device;
    pid_t server = -1;
    int port = 0;
    if (path != Path::kDirect) {
        server = start_ser2net(work, device, baud, steps == nullptr,
                               path == Path::kSer2netDefaultDelay, port);
        if (server < 0) {
            std::fprintf(stderr, "erase_ser2net_bench: ser2net did not start\n");
            stop_sim(sim);
            return false;
        }
        name = "rfc2217://127.0.0.1:" + std::to_string(port);
    }
    ToolRun run;
    if (steps == nullptr) {
        run = run_tool((bin / "veldwipe").string(), work, name, baud, {});
    } else if (path == Path::kDirect) {
        run.wall = ping_pong(device, baud, *steps);
    } else {
        PlatNetAddress address;
        std::string raw = "socket://127.0.0.1:" + std::to_string(port);
        plat_net_parse(raw.c_str(), address);
        int error = 0;
        int fd = plat_net_connect(address, 5000, &error);
        run.wall = fd >= 0 ? play_steps(fd, *steps) : -1;
        if (fd >= 0) close(fd);
    }
    if (steps != nullptr) run.exit_code = run.wall < 0 ? 1 : 0;
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    stop_sim(sim);
    // The floor logs nothing out: its files are gone, but it does not count them.
    if (steps == nullptr) m.left = std::max(m.left, files_left(work, tag));
    fs::remove_all(work / (std::string("root-") + tag));
    if (run.exit_code != 0) m.exit_code = run.exit_code;
    m.wall = std::min(m.wall, run.wall);
    m.cpu = std::min(m.cpu, run.cpu);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    long baud = argc > 2 ? std::atol(argv[2]) : kDefaultBaud;
    if (files < 1 || files > 9999 || baud < 300 || baud > 115200) {
        std::fprintf(stderr, "usage: erase_ser2net_bench [files 1..9999 [baud]]\n");
        return 2;
    }
    const fs::path bin = program_dir();
    ScratchDirectory scratch("erase_ser2net_bench");
    const fs::path work = scratch.path();
    write_erase_file(work / "BENCH.ERA", files);

    // A traced run gives the bytes of the exchange, for the floor to play.
    std::string device;
    pid_t sim = start_sim(work, files, baud, "trace", device);
    if (device.empty()) return 1;
    ToolRun traced = run_tool((bin / "veldwipe").string(), work, device, baud,
                              {"ZEM_TRACE=" + (work / "trace").string()});
    stop_sim(sim);
    std::vector<Step> steps = steps_of_trace(work / "trace");
    if (traced.exit_code != 0 || steps.empty()) return 1;

    // In turns, so that a change of the machine's load meets all alike.
    Measured direct, net, floor_direct, floor_net, net_default;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        ok = run_once(bin, work, files, baud, Path::kDirect, &steps, floor_direct) &&
             run_once(bin, work, files, baud, Path::kSer2net, &steps, floor_net) &&
             run_once(bin, work, files, baud, Path::kDirect, nullptr, direct) &&
             run_once(bin, work, files, baud, Path::kSer2net, nullptr, net);
    }
    ok = ok && run_once(bin, work, files, baud, Path::kSer2netDefaultDelay, nullptr, net_default);
    if (!ok) return 1;

    std::printf("erase of %d files at %ld baud, line paced, best of %d rounds\n", files, baud,
                kRounds);
    std::printf(
        "  tool on the pseudo-terminal: %.3f s, CPU %.1f us per file (exit code %d, "
        "%zu left)\n",
        direct.wall, direct.cpu * 1e6 / files, direct.exit_code, direct.left);
    std::printf(
        "  tool through ser2net, RFC 2217, nodelay, chardelay false: %.3f s, CPU %.1f us "
        "per file (exit code %d, %zu left)\n",
        net.wall, net.cpu * 1e6 / files, net.exit_code, net.left);
    std::printf("  ratio through ser2net to direct: %.3f (target: within 1.10)\n",
                net.wall / direct.wall);
    std::printf(
        "  floor (one-thread ping-pong of the same bytes): %.3f s on the pseudo-terminal, "
        "%.3f s through ser2net (raw TCP): ratio %.3f\n",
        floor_direct.wall, floor_net.wall, floor_net.wall / floor_direct.wall);
    std::printf(
        "  what ser2net adds: %.1f us per step of %zu for the floor, %.1f us for the "
        "tool\n",
        (floor_net.wall - floor_direct.wall) * 1e6 / static_cast<double>(steps.size()),
        steps.size(), (net.wall - direct.wall) * 1e6 / static_cast<double>(steps.size()));
    std::printf("  once with ser2net's default chardelay: %.3f s, ratio to direct %.3f\n",
                net_default.wall, net_default.wall / direct.wall);
    bool done = direct.exit_code == 0 && net.exit_code == 0 && net_default.exit_code == 0 &&
                floor_direct.exit_code == 0 && floor_net.exit_code == 0 && direct.left == 0 &&
                net.left == 0 && net_default.left == 0;
    return done ? 0 : 1;
}
