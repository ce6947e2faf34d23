// SPDX-License-Identifier: Apache-2.0
// Runs a built tool (the erase tool unless the options name another) as a child process for
// end-to-end tests: its arguments and environment as given, its standard input a pipe (or a
// pseudo-terminal that the test holds), its standard output and standard error captured.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

// The program `name` beside the running test program (both live in <build>/bin).
inline std::string tool_program_path(const std::string& name = "veldwipe");

class ToolProcess {
   public:
    struct Options {
        std::vector<std::string> args;           // after the program name
        std::map<std::string, std::string> env;  // added to the test's environment
        std::string directory;                   // working directory ("" keeps the test's)
        std::string terminal;                    // a pty slave as standard input, or "" for a pipe
        std::string program = "veldwipe";        // the tool, beside the test program
        std::string error_terminal;  // a pty slave as standard error, or "" for the pipe
    };

    // Starts the tool. The ZEM_ settings (ZEM_COM1..4, ZEM_ACCESS_CODE, ...) and
    // VELDWIPE_ACCESS_CODE of the test's own environment are not passed on; only `env` sets
    // them.
    explicit ToolProcess(const Options& options);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Writes to the tool's standard input pipe, and closes it (end of input).
    void write_input(const std::string& bytes);
    void close_input();

    // Closes the reading end of the tool's standard output, as a reader that has gone away.
    void close_output();

    // Waits until the output holds `text` (true) or `timeout_ms` has passed (false).
    bool wait_for_output(const std::string& text, int timeout_ms);

    // Sends a signal to the tool.
    void signal(int number);

    // Waits for the tool to end; its exit code, 128 + the signal that ended it, or -1 when it
    // was still running after `timeout_ms` (it is then killed).
    int wait(int timeout_ms);

    // Everything the tool wrote to standard output (standard error) so far.
    const std::string& output();
    const std::string& error_output();

    pid_t pid() const { return pid_; }

   private:
    void drain(int timeout_ms);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_fd_ = -1;
    int error_fd_ = -1;
    std::string output_;
    std::string error_output_;
    int status_ = -1;
};

// Runs the tool to its end with `input` on a pipe that is then closed. Returns the exit code
// (-1 when it did not end within `timeout_ms`) and fills `output`.
inline int run_tool(const ToolProcess::Options& options, const std::string& input,
                    std::string& output, int timeout_ms = 10000);

namespace tool_process_detail {

inline bool is_tool_setting(const char* entry) {
    return std::strncmp(entry, "ZEM_", 4) == 0 ||
           std::strncmp(entry, "VELDWIPE_ACCESS_CODE=", 21) == 0;
}

// Reads what `fd` holds into `text`; closes it and sets it to -1 at its end.
inline void read_into(int& fd, std::string& text) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
        close(fd);
        fd = -1;
    }
}

inline long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tool_process_detail

inline std::string tool_program_path(const std::string& name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

inline ToolProcess::ToolProcess(const Options& options) {
    std::string program = tool_program_path(options.program);
    std::vector<std::string> args{program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (!tool_process_detail::is_tool_setting(*e)) env.emplace_back(*e);
    }
    for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);

    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in_pipe[2] = {-1, -1};
    int out_pipe[2];
    int err_pipe[2];
    if (options.terminal.empty() && pipe2(in_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (!options.terminal.empty()) {
            // A session of its own, with the terminal as its controlling terminal and itself
            // in the foreground, as a shell would start it.
            setsid();
            int tty = open(options.terminal.c_str(), O_RDWR);
            if (tty < 0) _exit(126);
            ioctl(tty, TIOCSCTTY, 0);
            dup2(tty, 0);
            if (tty != 0) close(tty);
        } else {
            dup2(in_pipe[0], 0);
        }
        dup2(out_pipe[1], 1);
        if (!options.error_terminal.empty()) {
            int tty = open(options.error_terminal.c_str(), O_RDWR | O_NOCTTY);
            if (tty < 0) _exit(126);
            dup2(tty, 2);
            close(tty);
        } else {
            dup2(err_pipe[1], 2);
        }
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (in_pipe[0] >= 0) close(in_pipe[0]);
    input_ = in_pipe[1];
    close(out_pipe[1]);
    output_fd_ = out_pipe[0];
    close(err_pipe[1]);
    error_fd_ = err_pipe[0];
}

inline ToolProcess::~ToolProcess() {
    if (status_ < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close_input();
    if (output_fd_ >= 0) close(output_fd_);
    if (error_fd_ >= 0) close(error_fd_);
}

inline void ToolProcess::write_input(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("write to the tool failed");
        done += static_cast<std::size_t>(n);
    }
}

inline void ToolProcess::close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

inline void ToolProcess::close_output() {
    if (output_fd_ >= 0) close(output_fd_);
    output_fd_ = -1;
}

inline void ToolProcess::drain(int timeout_ms) {
    if (output_fd_ < 0 && error_fd_ < 0) return;
    // A descriptor of -1 is left out by poll.
    pollfd pfds[2] = {{output_fd_, POLLIN, 0}, {error_fd_, POLLIN, 0}};
    if (poll(pfds, 2, timeout_ms) <= 0) return;
    if (pfds[0].revents) tool_process_detail::read_into(output_fd_, output_);
    if (pfds[1].revents) tool_process_detail::read_into(error_fd_, error_output_);
}

inline bool ToolProcess::wait_for_output(const std::string& text, int timeout_ms) {
    long long deadline = tool_process_detail::now_ms() + timeout_ms;
    while (output_.find(text) == std::string::npos) {
        long long left = deadline - tool_process_detail::now_ms();
        if (left <= 0 || output_fd_ < 0) return output_.find(text) != std::string::npos;
        drain(static_cast<int>(left));
    }
    return true;
}

inline void ToolProcess::signal(int number) {
    kill(pid_, number);
}

inline int ToolProcess::wait(int timeout_ms) {
    if (status_ >= 0) return status_;
    long long deadline = tool_process_detail::now_ms() + timeout_ms;
    for (;;) {
        int raw = 0;
        pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            while (output_fd_ >= 0 || error_fd_ >= 0) drain(1000);
            return status_;
        }
        long long left = deadline - tool_process_detail::now_ms();
        if (left <= 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = 128 + SIGKILL;
            return -1;
        }
        // Reading the output also keeps the tool from blocking on a full pipe.
        drain(static_cast<int>(left < 20 ? left : 20));
    }
}

inline const std::string& ToolProcess::output() {
    drain(0);
    return output_;
}

inline const std::string& ToolProcess::error_output() {
    drain(0);
    return error_output_;
}

inline int run_tool(const ToolProcess::Options& options, const std::string& input,
                    std::string& output, int timeout_ms) {
    ToolProcess tool(options);
    tool.write_input(input);
    tool.close_input();
    int code = tool.wait(timeout_ms);
    output = tool.output();
    return code;
}
