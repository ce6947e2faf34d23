// SPDX-License-Identifier: Apache-2.0
// A pseudo-terminal for tests: the code under test opens the slave by its path (as a serial
// device); the test plays the far end on the master.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

class PtyPair {
   public:
    // Opens a new pseudo-terminal. With `hold_slave` the test keeps a descriptor of the slave
    // open, so that the master still works while the code under test has closed it.
    explicit PtyPair(bool hold_slave = true);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master_fd() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }

    // Writes all bytes to the master (they arrive at the slave).
    void write(const std::vector<std::uint8_t>& bytes);
    void write(const std::string& text);

    // Reads from the master until `count` bytes have come or `timeout_ms` has passed.
    std::vector<std::uint8_t> read(std::size_t count, int timeout_ms);

    // The slave's current settings, as the far end of a pseudo-terminal sees them.
    termios settings() const;
    // The slave's output baud rate in bits per second (0 when not a standard rate).
    long baud() const;

    // Closes the master: the slave sees a hang-up.
    void close_master();

   private:
    int master_ = -1;
    int held_slave_ = -1;
    std::string slave_path_;
};

// The bits per second of a termios speed constant, 0 when unknown.
long pty_speed_to_baud(speed_t speed);
