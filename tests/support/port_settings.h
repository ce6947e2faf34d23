// SPDX-License-Identifier: Apache-2.0
// The settings of a serial device as another program that opens it sees them, for the
// end-to-end tests that check a tool puts its port back as it found it.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

// The settings of `device` now.
inline termios port_settings(const std::string& device) {
    termios t{};
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << device;
    if (fd >= 0) {
        tcgetattr(fd, &t);
        close(fd);
    }
    return t;
}

// Gives `device` a setting that raw mode changes in every part that matters, and returns it.
inline termios make_port_cooked(const std::string& device) {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << device;
    termios t{};
    tcgetattr(fd, &t);
    t.c_iflag = ICRNL | IXON | IXOFF;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSTOPB)) | CSTOPB | CREAD;
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    tcsetattr(fd, TCSANOW, &t);
    tcgetattr(fd, &t);
    close(fd);
    return t;
}

// Expects the settings `after` to be those `found`.
inline void expect_same_port(const termios& after, const termios& found) {
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&found));
}
