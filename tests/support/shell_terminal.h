// SPDX-License-Identifier: Apache-2.0
// A pseudo-terminal set up as a shell leaves it for the program it starts: line editing, echo
// and signals (Ctrl-C is SIGINT). The end-to-end tests give it to a tool as its standard input,
// type on it, and check that the tool put it back as it found it.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_pair.h"

class ShellTerminal {
   public:
    ShellTerminal() {
        int slave = open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        if (slave >= 0) {
            termios t{};
            tcgetattr(slave, &t);
            t.c_lflag |= ICANON | ECHO | ISIG;
            tcsetattr(slave, TCSANOW, &t);
            close(slave);
        }
        cooked_ = pty_.settings();
    }

    const std::string& slave_path() const { return pty_.slave_path(); }
    termios settings() const { return pty_.settings(); }
    // Types `keys` on the terminal.
    void type(const std::string& keys) { pty_.write(keys); }
    // What the terminal showed within `timeout_ms` (at most `count` bytes).
    std::vector<std::uint8_t> shown(std::size_t count, int timeout_ms) {
        return pty_.read(count, timeout_ms);
    }

    // Expects the terminal's modes to be those it was set up with.
    void expect_put_back() const {
        termios now = pty_.settings();
        EXPECT_EQ(now.c_lflag, cooked_.c_lflag);
        EXPECT_EQ(now.c_cc[VMIN], cooked_.c_cc[VMIN]);
    }

   private:
    PtyPair pty_;
    termios cooked_{};
};
