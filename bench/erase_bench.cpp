// Erasing 1,000 listed files against the simulated control at 115200 baud with the line paced
// as a real one: the run's wall time against the time that all its bytes (telegrams and
// handshakes, both directions) need on the line at that rate, and the tool's CPU time per file.
//
//   build/bin/erase_bench [files [baud]]      (ZEMSIM=<path> runs another simulator program)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long kDefaultBaud = 115200;
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr char kAccessCode[] = "40219";
constexpr std::uint8_t kDle = 0x10;

// Bytes of one block exchange around a telegram of `dle_coded` bytes (its DLE bytes counted
// twice): the sender's ENQ, DLE STX, the telegram, DLE ETX, BCC and EOT; the receiver's DLE "0"
// and DLE "1".
constexpr long kFramingBytes = 1 + 2 + 2 + 1 + 1 + 2 + 2;
// Connection setup: the ENQ of the probe and its DLE "0".
constexpr long kProbeBytes = 3;

fs::path program_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The simulator: $ZEMSIM, or zemsim beside this program.
std::string simulator_path(const fs::path& bin) {
    const char* path = std::getenv("ZEMSIM");
    return path && *path ? std::string(path) : (bin / "zemsim").string();
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_add,
            int stdout_fd, int stdin_fd) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), env_add.begin(), env_add.end());
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args, en = env;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : en) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (stdout_fd >= 0) dup2(stdout_fd, 1);
        if (stdin_fd >= 0) dup2(stdin_fd, 0);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Reads the simulator's "zemsim: listening on <device>" line (at most 5 seconds).
std::string read_device(int fd) {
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
    char pattern[] = "/tmp/erase_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    fs::create_directories(work / "root" / "PLC");
    {
        std::ofstream list(work / "BENCH.ERA");
        list << "; " << files << " files, erased without asking\n";
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "F%04d.SYS", i);
            std::ofstream(work / "root" / "PLC" / name) << "data\n";
            list << "PLC:" << name << " Y\n";
        }
    }

    int sim_out[2];
    if (pipe(sim_out) != 0) return 1;
    pid_t sim = spawn(
        {simulator_path(bin), "--root", (work / "root").string(), "--baud", std::to_string(baud),
         "--pace", "--access-code", kAccessCode, "--log", (work / "log").string(), "--once"},
        {}, sim_out[1], -1);
    close(sim_out[1]);
    std::string device = read_device(sim_out[0]);
    if (device.empty()) {
        std::fprintf(stderr, "erase_bench: zemsim did not start\n");
        kill(sim, SIGTERM);
        return 1;
    }

    int devnull = open("/dev/null", O_RDWR);
    auto start = std::chrono::steady_clock::now();
    pid_t tool = spawn(
        {(bin / "veldwipe").string(), (work / "BENCH.ERA").string(), "B" + std::to_string(baud)},
        {"ZEM_COM1=" + device, std::string("VELDWIPE_ACCESS_CODE=") + kAccessCode}, devnull,
        devnull);
    int status = 0;
    rusage usage{};
    wait4(tool, &status, 0, &usage);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);

    long left = 0;
    for (const auto& entry : fs::directory_iterator(work / "root" / "PLC")) {
        (void)entry;
        ++left;
    }
    long telegrams = 0;
    long bytes = line_bytes(work / "log", telegrams);
    double line_time = static_cast<double>(bytes) * kBitsPerByte / baud;
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    fs::remove_all(work);

    std::printf("erase of %d files at %ld baud, line paced (exit code %d, %ld files left)\n", files,
                baud, WIFEXITED(status) ? WEXITSTATUS(status) : -1, left);
    std::printf("  telegrams: %ld, bytes on the line: %ld\n", telegrams, bytes);
    std::printf("  wall time: %.3f s, line time: %.3f s, ratio: %.3f (target: within 1.10)\n", wall,
                line_time, wall / line_time);
    std::printf("  tool CPU: %.3f s in all, %.1f us per file\n", cpu, cpu * 1e6 / files);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && left == 0 ? 0 : 1;
}
