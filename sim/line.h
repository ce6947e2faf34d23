// SPDX-License-Identifier: Apache-2.0
// The control's end of the serial line: a new pseudo-terminal (or a real serial port), byte
// reads with a time-out, writes, the rate check against the PC's settings, pacing at the line
// rate, and the byte-level faults (drop, corrupt). Every wait also ends when the stop
// descriptor becomes readable (a signal arrived).
//
// The line notes when the PC first opens it: on a pseudo-terminal by watching the device for
// opens (the first byte from the PC counts too), on a serial port from the start, as a cable
// gives no sign of the far end. The serial port may also be one on the network, reached
// through a device server: socket://HOST:PORT (raw TCP) or rfc2217://HOST:PORT (Telnet with
// the COM-PORT-OPTION, whose port is set to the control's rate, 8N1).
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <memory>

#include "platform/rfc2217_client.h"
#include "sim/faults.h"
#include "sim/telegram_log.h"

// True for the rates a line can be set to (the standard rates from 50 to 230400).
bool sim_baud_supported(long baud);

enum class LineRead { kByte, kTimeout, kStopped };

class SimLine {
   public:
    using Clock = std::chrono::steady_clock;

    SimLine(TelegramLog& log, FaultInjector& faults);
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    // A new pseudo-terminal in raw mode at `baud`, 8N1. The control keeps a descriptor of the
    // PC's side open itself, so that the line works across the PC's opens and closes.
    bool open_pty(long baud, std::string& error);
    // A serial port, opened exclusively, raw at `baud`, 8N1; put back as found at close().
    // A socket:// or rfc2217:// name connects to that port on the network instead.
    bool open_device(const std::string& path, long baud, std::string& error);
    // Makes `path` a symbolic link to the pseudo-terminal; a stale link there is replaced,
    // anything else is left alone and refused. Removed again by close().
    bool make_link(const std::string& path, std::string& error);
    // The device the PC opens.
    const std::string& device_path() const { return device_path_; }

    void set_pacing(bool on) { pacing_ = on; }
    // Every wait ends, and the line counts as stopped, once `fd` becomes readable.
    void set_stop_fd(int fd) { stop_fd_ = fd; }

    // One byte from the PC; `timeout_ms` < 0 waits without limit.
    LineRead get(std::uint8_t& byte, int timeout_ms);
    // One byte from the PC while the control is idle: kTimeout at `deadline`, and also as
    // soon as the PC opens the line (Clock::time_point::max() waits without limit).
    LineRead wait_idle(std::uint8_t& byte, Clock::time_point deadline);
    // True when a byte of the PC waits to be read.
    bool byte_waiting();
    // Whether, and since when, the PC has opened the line.
    bool pc_opened() const { return pc_opened_; }
    Clock::time_point pc_opened_at() const { return pc_opened_at_; }
    void put(const std::uint8_t* bytes, std::size_t count);
    void put(std::uint8_t byte) { put(&byte, 1); }
    // Sleeps `ms` milliseconds; false when the line was stopped meanwhile.
    bool pause(int ms);

    // Lets the PC take the last bytes: on a pseudo-terminal waits (at most `max_ms`) until the
    // PC has closed its side, on a serial port until the bytes have left.
    void linger_until_closed(int max_ms);

    bool stopped() const { return stopped_; }
    // The device failed (read error or hang-up of a real port).
    bool failed() const { return failed_; }
    void close();

   private:
    enum class Wait { kReadable, kTimeout, kOpened, kStopped };
    bool sleep_until(Clock::time_point when);
    // Waits until the line is readable, the deadline passes (never without one), the PC opens
    // the line, or the line is stopped.
    Wait wait_readable(Clock::time_point deadline, bool has_deadline);
    LineRead read_byte(std::uint8_t& byte, Clock::time_point deadline, bool has_deadline,
                       bool open_wakes);
    void watch_for_open();
    void note_open();
    bool fill_buffer();
    bool settings_match();
    void write_all(const std::uint8_t* bytes, std::size_t count);
    void write_raw(const std::uint8_t* bytes, std::size_t count);
    void set_line_timing(long baud);
    bool open_network(const std::string& name, long baud, std::string& error);
    // Reads what the connection brought into `rx_`; Telnet commands are taken out and
    // answered. Returns the number of data bytes, or -1 when the read failed (EAGAIN too).
    long read_line(std::uint8_t* out, std::size_t size);

    TelegramLog& log_;
    FaultInjector& faults_;
    int fd_ = -1;
    int held_slave_ = -1;
    int stop_fd_ = -1;
    int open_watch_ = -1;  // inotify descriptor watching the device for the PC's open
    bool pc_opened_ = false;
    Clock::time_point pc_opened_at_{};
    bool is_pty_ = false;
    std::unique_ptr<PlatRfc2217Client> telnet_;  // on an rfc2217:// port
    bool pacing_ = false;
    bool stopped_ = false;
    bool failed_ = false;
    bool mismatch_noted_ = false;
    long baud_ = 0;
    speed_t speed_ = 0;
    Clock::duration byte_time_{};
    std::string device_path_;
    std::string link_path_;
    bool restore_device_ = false;
    termios saved_device_{};

    std::uint8_t rx_[256] = {};
    std::size_t rx_count_ = 0;
    std::size_t rx_next_ = 0;
    Clock::time_point rx_arrival_{};
    Clock::time_point rx_last_delivery_{};
    Clock::time_point tx_next_slot_{};
};
