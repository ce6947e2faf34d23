// SPDX-License-Identifier: Apache-2.0
// The keyboard on a real terminal: a child process reads keys from a pseudo-terminal with its
// default settings, as a shell leaves it, and the test types the sequences of xterm and tmux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "tests/platform/key_sequences.h"

namespace {

constexpr int kStopKey = 4;  // Ctrl-D ends the child
constexpr int kWaitMs = 5000;

class KeyboardOnPty : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(master_, &original_), 0);
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) run_child(report[1]);
        close(report[1]);
        report_ = report[0];
    }

    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        close(report_);
        close(master_);
        close(slave_);
    }

    // The child: the pseudo-terminal as its controlling terminal and standard input; every
    // key it reads goes to the test as an int.
    [[noreturn]] void run_child(int report) {
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, STDIN_FILENO);
        for (;;) {
            int key = plat_wait_key();
            if (write(report, &key, sizeof key) != sizeof key) break;
            if (key == kStopKey || key < 0) break;
        }
        plat_keyboard_restore();
        _exit(0);
    }

    // Waits until the child has put the terminal into key mode.
    bool key_mode() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            termios now{};
            tcgetattr(master_, &now);
            if ((now.c_lflag & ICANON) == 0) return true;
            usleep(2000);
        }
        return false;
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The next `count` keys the child reported.
    std::vector<int> keys(std::size_t count) {
        std::vector<int> out;
        while (out.size() < count) {
            pollfd pfd{report_, POLLIN, 0};
            if (poll(&pfd, 1, kWaitMs) <= 0) break;
            int key = 0;
            if (read(report_, &key, sizeof key) != sizeof key) break;
            out.push_back(key);
        }
        return out;
    }

    int master_ = -1;
    int slave_ = -1;
    int report_ = -1;
    pid_t child_ = -1;
    termios original_{};
};

TEST_F(KeyboardOnPty, ReadsTheKeysOfXtermAndTmux) {
    ASSERT_TRUE(key_mode());
    termios mode{};
    tcgetattr(master_, &mode);
    EXPECT_EQ(mode.c_iflag & ICRNL, 0u) << "Enter must arrive as 13";
    EXPECT_EQ(mode.c_lflag & ECHO, 0u);

    for (const KeySequence& k : key_sequences()) {
        // A marker after each sequence shows that nothing of it was left behind.
        type(k.bytes + ".");
        std::vector<int> expected = k.keys;
        expected.push_back('.');
        EXPECT_EQ(keys(expected.size()), expected) << k.terminal << " " << k.bytes.substr(1);
    }

    // A lone Esc comes once nothing follows it for a moment.
    type("\x1b");
    EXPECT_EQ(keys(1), std::vector<int>{27});

    type("\x04");
    EXPECT_EQ(keys(1), std::vector<int>{kStopKey});
    int status = -1;
    ASSERT_EQ(waitpid(child_, &status, 0), child_);
    child_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The terminal is as it was found.
    termios after{};
    tcgetattr(master_, &after);
    EXPECT_EQ(after.c_iflag, original_.c_iflag);
    EXPECT_EQ(after.c_lflag, original_.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], original_.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], original_.c_cc[VTIME]);
}

}  // namespace
