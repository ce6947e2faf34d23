// SPDX-License-Identifier: Apache-2.0
// A tmux server of a test's own (its own socket, an 80 x 25 window, or one of the size given,
// without a status line) that
// runs one command in its pane; the test types with send-keys and reads the pane back. The
// server and everything in the pane end with the object.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/scratch_directory.h"

class TmuxSession {
   public:
    static constexpr int kWaitMs = 10000;

    explicit TmuxSession(const std::string& command, int columns = 80, int rows = 25) {
        static int sessions = 0;
        socket_ = "zem-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
        std::ofstream(directory_ + "/tmux.conf") << "set -g status off\n"
                                                 << "set -g remain-on-exit on\n"
                                                 << "set -g default-terminal screen\n";
        started_ = run({"-f", directory_ + "/tmux.conf", "new-session", "-d", "-s", "zem", "-x",
                        std::to_string(columns), "-y", std::to_string(rows), command}) == 0;
    }

    ~TmuxSession() { run({"kill-server"}); }

    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }
    // A scratch directory for the test's files, removed with the session.
    const std::string& directory() const { return directory_; }

    // Runs tmux with `args` on this server; its exit status. What it printed is in `out`.
    int run(const std::vector<std::string>& args, std::string* out = nullptr) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(pipe_fds[1], STDOUT_FILENO);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            unsetenv("TMUX");
            std::vector<std::string> all = {"tmux", "-L", socket_};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("tmux", argv.data());
            _exit(127);
        }
        close(pipe_fds[1]);
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
        close(pipe_fds[0]);
        int status = -1;
        waitpid(pid, &status, 0);
        if (out) *out = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Keys by tmux's names ("F5", "Up", "BSpace", "C-z"), or text typed as it stands.
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args = {"send-keys", "-t", "zem"};
        args.insert(args.end(), names.begin(), names.end());
        run(args);
    }
    void type(const std::string& text) { run({"send-keys", "-t", "zem", "-l", text}); }

    // The pane's text, or with its colours as SGR sequences.
    std::string screen() { return capture({"-p"}); }
    std::string screen_with_colours() { return capture({"-p", "-e"}); }

    // A pane format such as "#{alternate_on}".
    std::string format(const std::string& f) {
        std::string out;
        run({"display-message", "-p", "-t", "zem", f}, &out);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // Polls until `ready` holds or the deadline passes.
    template <typename Ready>
    bool wait_until(Ready ready, int timeout_ms = kWaitMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (ready()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    bool wait_for(const std::string& text, int timeout_ms = kWaitMs) {
        return wait_until([&] { return screen().find(text) != std::string::npos; }, timeout_ms);
    }
    bool wait_for_format(const std::string& f, const std::string& value, int timeout_ms = kWaitMs) {
        return wait_until([&] { return format(f) == value; }, timeout_ms);
    }
    bool wait_for_file(const std::string& path, int timeout_ms = kWaitMs) {
        return wait_until([&] { return std::filesystem::exists(path); }, timeout_ms);
    }

    // The first child of the pane's process (the program a shell in the pane runs), or -1.
    pid_t pane_child() {
        std::string pid = format("#{pane_pid}");
        std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
        long child = -1;
        if (!(children >> child)) return -1;
        return static_cast<pid_t>(child);
    }

   private:
    std::string capture(std::vector<std::string> options) {
        std::vector<std::string> args = {"capture-pane", "-t", "zem"};
        args.insert(args.end(), options.begin(), options.end());
        std::string out;
        run(args, &out);
        return out;
    }

    std::string socket_;
    ScratchDirectory scratch_{"zem_tmux"};
    std::string directory_ = scratch_.str();
    bool started_ = false;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
