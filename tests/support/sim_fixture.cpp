// SPDX-License-Identifier: Apache-2.0
#include "tests/support/sim_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "link/link.h"

namespace fs = std::filesystem;

namespace {

// Runs the simulator program as a child process and lets a test follow it through the files it
// writes. The child's first line on a pipe names its device. After that its log file is the source
// of what happened, read afresh on each query. Process state lives in a process id and a saved
// status, which change together when the child is reaped, so a later stop or wait returns the
// stored status. Waits work against a steady-clock deadline.
constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 5000;
constexpr char kListeningPrefix[] = "zemsim: listening on ";

// A file that cannot be opened reads as empty text, so callers that must tell missing from empty
// check existence separately.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Folds both kinds of ending into one number, as a shell does: exit code 3 gives 3, and death by
// SIGKILL (9) gives 128 + 9 = 137.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Sleeps until `fd` is readable; false after `timeout_ms`.
bool wait_readable(int fd, int timeout_ms) {
    // The deadline is fixed once, so a poll restarted after a signal waits only for the time that
    // is left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        // A negative timeout would make poll wait without limit; zero makes it check once and
        // return.
        if (left < 0) left = 0;
        pollfd pfd{fd, POLLIN, 0};
        int rc = poll(&pfd, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        return rc > 0;
    }
}

// Reads the first line the simulator prints; empty when it does not come in time.
std::string read_first_line(int fd, int timeout_ms) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return {};
        pollfd pfd{fd, POLLIN, 0};
        int rc = poll(&pfd, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return {};
        char c;
        ssize_t n = ::read(fd, &c, 1);
        // End of file comes here when the child exits before finishing its line, so a failed start
        // is noticed at once and not after the full timeout. A partial line is dropped.
        if (n <= 0) return {};
        if (c == '\n') return line;
        line.push_back(c);
    }
}

}  // namespace

std::string sim_program_path() {
    // A ZEMSIM that is set but empty counts as unset.
    if (const char* env = std::getenv("ZEMSIM"); env && *env) return env;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "zemsim";
    return (self.parent_path() / "zemsim").string();
}

// ---- SimRoot ----

SimRoot::SimRoot() : directory_("zemsim-root"), path_(directory_.str()) {}

SimRoot::~SimRoot() = default;

std::string SimRoot::host_path(const std::string& name) const {
    // Splits at the first colon and turns backslashes into slashes: "PLC:SUB\X.NC" becomes drive
    // "PLC" and rest "SUB/X.NC", giving <root>/PLC/SUB/X.NC.
    std::string::size_type colon = name.find(':');
    std::string drive = colon == std::string::npos ? std::string() : name.substr(0, colon);
    std::string rest = colon == std::string::npos ? name : name.substr(colon + 1);
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    fs::path p = fs::path(path_) / drive;
    // The rest must have lost its leading slashes by now, because appending an absolute path would
    // replace the root. An empty rest is skipped so that "PLC:" gives no trailing slash.
    if (!rest.empty()) p /= rest;
    return p.string();
}

void SimRoot::add_directory(const std::string& name) {
    std::error_code ec;
    fs::create_directories(host_path(name), ec);
    if (ec) throw std::runtime_error("cannot create " + host_path(name));
}

void SimRoot::add_file(const std::string& name, const std::string& content, bool write_protected) {
    fs::path p = host_path(name);
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    if (ec) throw std::runtime_error("cannot create " + p.parent_path().string());
    {
        // The inner block closes the stream, and so flushes it, before the permissions change.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) throw std::runtime_error("cannot write " + p.string());
    }
    fs::permissions(p, fs::perms::owner_write,
                    write_protected ? fs::perm_options::remove : fs::perm_options::add, ec);
    if (ec) throw std::runtime_error("cannot set permissions of " + p.string());
}

bool SimRoot::exists(const std::string& name) const {
    std::error_code ec;
    // Looks at the entry itself without following links, so a dangling symbolic link still counts
    // as existing.
    return fs::exists(fs::symlink_status(host_path(name), ec));
}

bool SimRoot::write_protected(const std::string& name) const {
    struct stat st {};
    // A missing file reports false, the same as a writable one.
    if (::lstat(host_path(name).c_str(), &st) != 0) return false;
    return (st.st_mode & S_IWUSR) == 0;
}

std::string SimRoot::content(const std::string& name) const {
    return read_file(host_path(name));
}

bool SimRoot::wait_for_content(const std::string& name, const std::string& expected,
                               int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Existence is tested as well because a missing file reads as empty and would otherwise match
    // an expected empty content.
    while (!(exists(name) && content(name) == expected)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ---- SimControl ----

SimControl::SimControl(const std::vector<std::string>& args, const std::string& root)
    : scratch_("zemsim-run") {
    log_path_ = scratch_.str() + "/zemsim.log";
    stderr_path_ = scratch_.str() + "/stderr.txt";
    bool own_log = false;
    // Stops one short of the end because the option needs a value after it; if it is repeated, the
    // last one sets the path read here.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--log") {
            own_log = true;
            log_path_ = args[i + 1];
        }
    }

    std::vector<std::string> argv_text{sim_program_path(), "--root", root};
    if (!own_log) {
        argv_text.push_back("--log");
        argv_text.push_back(log_path_);
    }
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_text, which must not change from here until exec. Building
    // them before the fork keeps allocation out of the child.
    for (std::string& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out_pipe[2];
    // Close-on-exec keeps the original descriptors out of the new program; the copies made by dup2
    // do not inherit the flag and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int err_fd = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err_fd < 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        throw std::runtime_error("cannot create " + stderr_path_);
    }

    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come, so a changed
        // parent id ends the child here.
        if (getppid() != parent) _exit(127);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_fd);
    if (pid_ < 0) {
        ::close(out_pipe[0]);
        throw std::runtime_error("fork failed");
    }

    std::string line = read_first_line(out_pipe[0], kStartTimeoutMs);
    ::close(out_pipe[0]);
    if (line.rfind(kListeningPrefix, 0) != 0) {
        // A constructor that throws does not run its own destructor, so the child must be ended
        // here. Stopping it first also lets it finish writing its error text.
        stop();
        std::string err = stderr_text();
        throw std::runtime_error("zemsim did not start: " + err);
    }
    // sizeof counts the terminating null, so the prefix is 22 - 1 = 21 characters long and the
    // device name starts at index 21.
    device_ = line.substr(sizeof kListeningPrefix - 1);
}

SimControl::~SimControl() {
    stop();
}

// Collects the child if it has ended and returns its status, or -1 while it runs. Clearing pid_
// afterwards keeps later calls from signalling a process id the system may have reused.
int SimControl::reap(bool block) {
    if (pid_ <= 0) return status_;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        status_ = decode_status(status);
        pid_ = -1;
    } else if (r < 0) {
        // The child can no longer be waited for, so it counts as gone and status_ keeps its
        // earlier value.
        pid_ = -1;
    }
    return pid_ > 0 ? -1 : status_;
}

bool SimControl::running() {
    return reap(false) == -1 && pid_ > 0;
}

int SimControl::wait_exit(int timeout_ms) {
    int status = reap(false);
    if (pid_ <= 0) return status;
    // A process descriptor becomes readable when the process ends.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) return -1;
    // The result is not needed, since the reap that follows decides whether the child has ended.
    wait_readable(pidfd, timeout_ms);
    ::close(pidfd);
    status = reap(false);
    return pid_ <= 0 ? status : -1;
}

int SimControl::stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    // -1 alone is ambiguous, as it is also the status when none could be collected; pid_ tells
    // whether the child is still there.
    if (wait_exit(kStopTimeoutMs) == -1 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        return reap(true);
    }
    return status_;
}

std::vector<std::string> SimControl::log_lines() const {
    std::vector<std::string> lines;
    std::string text = read_file(log_path_);
    // With "A\nB\nC" the loop yields "A" and "B", and leaves out "C" until its newline arrives.
    std::string::size_type start = 0;
    // Only complete lines: the last one may still be being written.
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> SimControl::telegram_lines() const {
    std::vector<std::string> lines;
    for (std::string& line : log_lines()) {
        if (line.rfind("PC>CTL ", 0) == 0 || line.rfind("CTL>PC ", 0) == 0) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

template <typename Done>
bool SimControl::wait_for_log(Done done, int timeout_ms) const {
    // Watch the log for writes, so the wait sleeps until the simulator writes a line.
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The watch is set before the first check, so a write that falls between a check and the sleep
    // leaves an event queued and wakes the wait.
    if (watch >= 0) inotify_add_watch(watch, log_path_.c_str(), IN_MODIFY);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool enough = false;
    // The condition is checked before the time, so a zero timeout still tests once and a timed-out
    // sleep gets one last check.
    while (!(enough = done())) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || watch < 0) break;
        if (wait_readable(watch, static_cast<int>(left))) {
            char events[4096];
            // Empties the event queue, or the descriptor would stay readable and the loop would
            // spin. The non-blocking flag ends this read loop once nothing is left.
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
    }
    if (watch >= 0) ::close(watch);
    return enough;
}

bool SimControl::wait_for_telegrams(std::size_t count, int timeout_ms) const {
    return wait_for_log([&] { return telegram_lines().size() >= count; }, timeout_ms);
}

bool SimControl::wait_for_line(const std::string& prefix, int timeout_ms) const {
    return wait_for_log(
        [&] {
            for (const std::string& line : log_lines()) {
                if (line.rfind(prefix, 0) == 0) return true;
            }
            return false;
        },
        timeout_ms);
}

std::string SimControl::stderr_text() const {
    return read_file(stderr_path_);
}

// ---- SimLink ----

SimLink::SimLink(const SimControl& sim, std::int32_t baud) {
    ::setenv("ZEM_COM1", sim.device().c_str(), 1);
    std::int32_t rate = baud;
    opened_ = link_open("COM1", 0, rate, 'N') == 0;
}

SimLink::~SimLink() {
    // Closes only a link that this object managed to open.
    if (opened_) link_close();
    ::unsetenv("ZEM_COM1");
}
