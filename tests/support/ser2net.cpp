// SPDX-License-Identifier: Apache-2.0
#include "tests/support/ser2net.h"

#include "testkit/loopback.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs a real ser2net process in front of a serial device for as long as the object lives. The
// constructor tries free loopback ports in turn; for each, start_on() writes the configuration,
// forks and executes the program, then polls until the port listens, the child ends or time runs
// out. stop() ends and reaps the child, and pid_ is above 0 only while there is one to stop.
constexpr char kProgram[] = "/usr/sbin/ser2net";
constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 3000;
constexpr int kStartAttempts = 3;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

Ser2net::Ser2net(const std::string& device, Kind kind, const std::string& line) : kind_(kind) {
    if (access(kProgram, X_OK) != 0) {
        throw std::runtime_error(std::string(kProgram) +
                                 " is missing: install the Debian package ser2net (.ci/run does)");
    }
    config_path_ = scratch_.str() + "/ser2net.yaml";
    output_path_ = scratch_.str() + "/output";
    // A port taken by someone else between the look and ser2net's bind: another one.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (start_on(loopback_free_port(), device, line)) return;
    }
    // The output file is truncated at each attempt, so this is what the last one printed.
    std::string printed = output();
    throw std::runtime_error("ser2net did not start: " + printed);
}

bool Ser2net::start_on(int port, const std::string& device, const std::string& line) {
    port_ = port;
    {
        // The inner block closes the stream, which writes the file out before the child can read
        // it.
        std::ofstream config(config_path_);
        config << "%YAML 1.1\n---\n"
               << "connection: &zemtest\n"
               << "  accepter: " << (kind_ == Kind::kRfc2217 ? "telnet(rfc2217),tcp," : "tcp,")
               << "127.0.0.1," << port << "\n"
               << "  connector: serialdev," << device << "," << line << ",local\n"
               << "  options:\n"
               << "    chardelay: false\n";
    }
    // Close-on-exec applies to this descriptor only; the copies dup2 makes on stdout and stderr
    // stay open in ser2net.
    int out = ::open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) throw std::runtime_error("cannot create " + output_path_);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Has the kernel end ser2net should the test die without running the destructor. A parent
        // that died before this call would send no signal, hence the check of getppid() after it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // -n: in the foreground; -u: no UUCP lock files; -d: its messages on its output.
        execl(kProgram, kProgram, "-n", "-d", "-u", "-c", config_path_.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(out);
    if (pid_ < 0) throw std::runtime_error("fork failed");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Looked at before the child's state, so a start is noticed within about 10 ms, the length
        // of the sleep below.
        if (loopback_listening(port)) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped and its number may be used again, so stop() must not
            // signal it.
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child still runs but never listened. It has to go before the next attempt overwrites
    // pid_, and no destructor runs if the constructor throws.
    stop();
    return false;
}

Ser2net::~Ser2net() {
    stop();
}

std::string Ser2net::url() const {
    return std::string(kind_ == Kind::kRfc2217 ? "rfc2217" : "socket") +
           "://127.0.0.1:" + std::to_string(port_);
}

std::string Ser2net::output() const {
    return read_file(output_path_);
}

void Ser2net::stop() {
    // Also makes a second call harmless: kill() with -1 would signal every process it may.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        // Done when the child is reaped, or when waitpid fails for another reason than an
        // interruption, such as no such child.
        if (r == pid_ || (r < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            // SIGKILL cannot be ignored, so the blocking wait that follows comes to an end.
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}
