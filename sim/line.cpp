// SPDX-License-Identifier: Apache-2.0
#include "sim/line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net_connect.h"
#include "platform/tty_speed.h"

namespace {

// How long a write may wait for room before its bytes are given up (nobody reads the line).
constexpr int kWriteWaitMs = 1000;
// Bits on the line per byte: start bit, 8 data bits, stop bit.
constexpr long kBitsPerByte = 10;

speed_t speed_of(long baud) {
    speed_t code = B0;
    return plat_tty_speed_of(baud, code) ? code : B0;
}

long baud_of(speed_t speed) {
    return plat_tty_baud_of(speed);
}

// Raw 8N1 at `speed`, no flow control, modem lines ignored.
void make_raw(termios& t, speed_t speed) {
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

std::string hex_byte(std::uint8_t b) {
    constexpr char kDigits[] = "0123456789abcdef";
    return std::string{kDigits[b >> 4], kDigits[b & 0x0f]};
}

std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

timespec to_timespec(SimLine::Clock::duration d) {
    if (d < SimLine::Clock::duration::zero()) d = SimLine::Clock::duration::zero();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

bool sim_baud_supported(long baud) {
    return speed_of(baud) != B0;
}

SimLine::SimLine(TelegramLog& log, FaultInjector& faults) : log_(log), faults_(faults) {}

SimLine::~SimLine() {
    close();
}

void SimLine::set_line_timing(long baud) {
    baud_ = baud;
    speed_ = speed_of(baud);
    byte_time_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(1000000000LL * kBitsPerByte / baud));
}

bool SimLine::open_pty(long baud, std::string& error) {
    set_line_timing(baud);
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        error = errno_text("posix_openpt");
        return false;
    }
    char name[256] = {};
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0 || ptsname_r(fd_, name, sizeof name) != 0) {
        error = errno_text("pseudo-terminal setup");
        return false;
    }
    device_path_ = name;
    held_slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (held_slave_ < 0) {
        error = errno_text("open " + device_path_);
        return false;
    }
    termios t{};
    tcgetattr(held_slave_, &t);
    make_raw(t, speed_);
    if (tcsetattr(held_slave_, TCSANOW, &t) != 0) {
        error = errno_text("tcsetattr " + device_path_);
        return false;
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    is_pty_ = true;
    watch_for_open();
    return true;
}

void SimLine::watch_for_open() {
    // Opened after the control's own descriptor, so only the PC's opens are seen.
    open_watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (open_watch_ >= 0 && inotify_add_watch(open_watch_, device_path_.c_str(), IN_OPEN) >= 0) {
        return;
    }
    if (open_watch_ >= 0) ::close(open_watch_);
    open_watch_ = -1;
    log_.note("cannot watch " + device_path_ + " for the PC's open: taken as open from the start");
    note_open();
}

void SimLine::note_open() {
    if (pc_opened_) return;
    pc_opened_ = true;
    pc_opened_at_ = Clock::now();
    if (open_watch_ >= 0) ::close(open_watch_);
    open_watch_ = -1;
}

bool SimLine::open_device(const std::string& path, long baud, std::string& error) {
    if (plat_net_kind(path.c_str()) != PlatNetKind::kNone) return open_network(path, baud, error);
    set_line_timing(baud);
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = errno_text("open " + path);
        return false;
    }
    if (ioctl(fd_, TIOCEXCL) != 0 || tcgetattr(fd_, &saved_device_) != 0) {
        error = errno_text(path);
        return false;
    }
    restore_device_ = true;
    termios t = saved_device_;
    make_raw(t, speed_);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        error = errno_text("tcsetattr " + path);
        return false;
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd_, TIOCMBIS, &lines);
    tcflush(fd_, TCIOFLUSH);
    device_path_ = path;
    note_open();
    return true;
}

bool SimLine::open_network(const std::string& name, long baud, std::string& error) {
    set_line_timing(baud);
    PlatNetAddress address;
    if (plat_net_parse(name.c_str(), address) != 0) {
        error = name + ": not socket://HOST:PORT or rfc2217://HOST:PORT";
        return false;
    }
    int why = 0;
    fd_ = plat_net_connect(address, kPlatNetConnectTimeoutMs, &why);
    if (fd_ < 0) {
        error = "connect " + name + ": " + std::strerror(why);
        return false;
    }
    device_path_ = name;
    if (address.kind == PlatNetKind::kRfc2217) {
        // The device server's port runs at the control's rate, 8N1, without flow control.
        telnet_ = std::make_unique<PlatRfc2217Client>();
        std::uint8_t out[PlatRfc2217Client::kOpeningSize + 6 * kPlatComPortRequestMax];
        std::size_t n = telnet_->opening(out);
        const struct {
            PlatComPortCommand command;
            std::uint32_t value;
            std::size_t size;
        } settings[] = {{PlatComPortCommand::kSetBaudRate, static_cast<std::uint32_t>(baud), 4},
                        {PlatComPortCommand::kSetDataSize, 8, 1},
                        {PlatComPortCommand::kSetParity, kComPortParityNone, 1},
                        {PlatComPortCommand::kSetStopSize, 1, 1},
                        {PlatComPortCommand::kSetControl, kComPortFlowNone, 1},
                        {PlatComPortCommand::kSetControl, kComPortInboundFlowNone, 1}};
        for (const auto& setting : settings) {
            n += PlatRfc2217Client::request(setting.command, setting.value, setting.size, out + n);
        }
        write_raw(out, n);
        // Wait for the answer to the rate; what comes before it is no data of the PC's yet.
        const PlatComPortReports& reports = telnet_->reports();
        constexpr auto kRate = static_cast<std::size_t>(PlatComPortSetting::kBaudRate);
        Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(kPlatNetConnectTimeoutMs);
        while (reports.answers[kRate] == 0 && !telnet_->com_port_refused()) {
            Wait w = wait_readable(deadline, true);
            if (w != Wait::kReadable) break;
            std::uint8_t scratch[256];
            if (read_line(scratch, sizeof scratch) == 0) break;  // closed
        }
        if (telnet_->com_port_refused() || reports.answers[kRate] == 0) {
            error = name + ": the server does not offer the COM-PORT-OPTION (RFC 2217)";
            return false;
        }
        if (reports.value[kRate] != static_cast<std::uint32_t>(baud)) {
            error = name + ": the server runs its port at " + std::to_string(reports.value[kRate]) +
                    " baud, not " + std::to_string(baud);
            return false;
        }
    }
    note_open();
    return true;
}

long SimLine::read_line(std::uint8_t* out, std::size_t size) {
    std::uint8_t raw[256];
    std::size_t want = size < sizeof raw ? size : sizeof raw;
    ssize_t n = ::read(fd_, telnet_ ? raw : out, want);
    if (n <= 0 || !telnet_) return n;
    std::uint8_t reply[sizeof raw + kPlatTelnetReplySlack];
    std::size_t data_count = 0;
    std::size_t reply_count = 0;
    telnet_->take(raw, static_cast<std::size_t>(n), out, data_count, reply, reply_count);
    if (reply_count > 0) write_raw(reply, reply_count);
    if (data_count > 0) return static_cast<long>(data_count);
    errno = EAGAIN;  // only Telnet commands: nothing for the control yet
    return -1;
}

bool SimLine::make_link(const std::string& path, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = path + " exists and is not a symbolic link";
        return false;
    }
    // Made under a temporary name and renamed, so that the link is replaced in one step.
    std::string temporary = path + ".zemsim-" + std::to_string(getpid());
    ::unlink(temporary.c_str());
    if (::symlink(device_path_.c_str(), temporary.c_str()) != 0) {
        error = errno_text("symlink " + path);
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno_text("rename " + path);
        ::unlink(temporary.c_str());
        return false;
    }
    link_path_ = path;
    return true;
}

void SimLine::close() {
    if (!link_path_.empty()) {
        // Only our own link goes: another run may have taken the name over meanwhile.
        char target[512] = {};
        ssize_t n = ::readlink(link_path_.c_str(), target, sizeof target - 1);
        if (n > 0 && device_path_ == std::string(target, static_cast<std::size_t>(n))) {
            ::unlink(link_path_.c_str());
        }
        link_path_.clear();
    }
    if (fd_ >= 0) {
        if (restore_device_) {
            tcsetattr(fd_, TCSANOW, &saved_device_);
            ioctl(fd_, TIOCNXCL);
            restore_device_ = false;
        }
        ::close(fd_);
        fd_ = -1;
    }
    if (held_slave_ >= 0) {
        ::close(held_slave_);
        held_slave_ = -1;
    }
    if (open_watch_ >= 0) {
        ::close(open_watch_);
        open_watch_ = -1;
    }
    telnet_.reset();
}

void SimLine::linger_until_closed(int max_ms) {
    if (fd_ < 0) return;
    if (!is_pty_) {
        tcdrain(fd_);
        return;
    }
    // Without the control's own descriptor of the PC's side, the master reports a hang-up
    // once the PC has closed the device (at once when it has already).
    if (held_slave_ >= 0) {
        ::close(held_slave_);
        held_slave_ = -1;
    }
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(max_ms);
    while (!stopped_) {
        pollfd pfds[2] = {{fd_, 0, 0}, {stop_fd_, POLLIN, 0}};
        timespec ts = to_timespec(deadline - Clock::now());
        int rc = ppoll(pfds, stop_fd_ >= 0 ? 2 : 1, &ts, nullptr);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0 || (pfds[0].revents & POLLHUP)) return;
        if (stop_fd_ >= 0 && (pfds[1].revents & POLLIN)) stopped_ = true;
    }
}

bool SimLine::settings_match() {
    if (!is_pty_) return true;
    // On Linux the settings read on the master are those the PC's side has made. Only the
    // rate can differ: the pseudo-terminal driver keeps 8 data bits without parity.
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return true;
    const speed_t pc_speed = cfgetospeed(&t);
    const bool match = pc_speed == speed_;
    if (!match && !mismatch_noted_) {
        log_.note("line set to " + std::to_string(baud_of(pc_speed)) +
                  " baud, control listens at " + std::to_string(baud_) + ": bytes ignored");
    }
    mismatch_noted_ = !match;
    return match;
}

bool SimLine::sleep_until(Clock::time_point when) {
    while (!stopped_) {
        Clock::time_point now = Clock::now();
        if (now >= when) return true;
        timespec ts = to_timespec(when - now);
        pollfd pfd{stop_fd_, POLLIN, 0};
        int rc = ppoll(&pfd, stop_fd_ >= 0 ? 1 : 0, &ts, nullptr);
        if (rc > 0) stopped_ = true;
    }
    return false;
}

bool SimLine::pause(int ms) {
    return sleep_until(Clock::now() + std::chrono::milliseconds(ms));
}

SimLine::Wait SimLine::wait_readable(Clock::time_point deadline, bool has_deadline) {
    while (!stopped_) {
        pollfd pfds[3] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}, {open_watch_, POLLIN, 0}};
        timespec ts{};
        if (has_deadline) ts = to_timespec(deadline - Clock::now());
        int rc = ppoll(pfds, 3, has_deadline ? &ts : nullptr, nullptr);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) {
            failed_ = stopped_ = true;
            return Wait::kStopped;
        }
        if (stop_fd_ >= 0 && (pfds[1].revents & POLLIN)) {
            stopped_ = true;
            return Wait::kStopped;
        }
        if (open_watch_ >= 0 && (pfds[2].revents & POLLIN)) {
            note_open();
            return Wait::kOpened;
        }
        if (pfds[0].revents & (POLLIN | POLLHUP | POLLERR)) return Wait::kReadable;
        if (rc == 0) return Wait::kTimeout;
    }
    return Wait::kStopped;
}

// Reads what has arrived into the buffer. Bytes that arrive while the PC's side is set to
// another rate are noise to the control and are thrown away.
bool SimLine::fill_buffer() {
    long n = read_line(rx_, sizeof rx_);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) {
        // A pseudo-terminal never gets here, since the control holds its other side open.
        log_.note("line closed: " + std::string(n < 0 ? std::strerror(errno) : "end of file"));
        failed_ = stopped_ = true;
        return false;
    }
    rx_arrival_ = Clock::now();
    if (!settings_match()) return false;
    note_open();
    rx_count_ = static_cast<std::size_t>(n);
    rx_next_ = 0;
    return true;
}

LineRead SimLine::get(std::uint8_t& byte, int timeout_ms) {
    const bool has_deadline = timeout_ms >= 0;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(has_deadline ? timeout_ms : 0);
    return read_byte(byte, deadline, has_deadline, false);
}

LineRead SimLine::wait_idle(std::uint8_t& byte, Clock::time_point deadline) {
    return read_byte(byte, deadline, deadline != Clock::time_point::max(), true);
}

bool SimLine::byte_waiting() {
    if (rx_next_ < rx_count_) return true;
    pollfd pfd{fd_, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
}

LineRead SimLine::read_byte(std::uint8_t& byte, Clock::time_point deadline, bool has_deadline,
                            bool open_wakes) {
    while (!stopped_) {
        if (rx_next_ < rx_count_) {
            std::uint8_t b = rx_[rx_next_++];
            if (pacing_) {
                // A byte is complete on the line one byte time after the one before it.
                Clock::time_point due = std::max(rx_arrival_, rx_last_delivery_) + byte_time_;
                if (!sleep_until(due)) break;
                rx_last_delivery_ = due;
            }
            if (faults_.drop()) {
                log_.fault("drop PC>CTL " + hex_byte(b));
                continue;
            }
            std::uint8_t original = b;
            if (faults_.corrupt(b)) {
                log_.fault("corrupt PC>CTL " + hex_byte(original) + " " + hex_byte(b));
            }
            byte = b;
            return LineRead::kByte;
        }
        Wait w = wait_readable(deadline, has_deadline);
        if (w == Wait::kStopped) break;
        if (w == Wait::kTimeout || (w == Wait::kOpened && open_wakes)) return LineRead::kTimeout;
        if (w == Wait::kReadable) fill_buffer();
    }
    return LineRead::kStopped;
}

void SimLine::put(const std::uint8_t* bytes, std::size_t count) {
    if (stopped_ || !settings_match()) return;
    std::uint8_t out[512];
    std::size_t used = 0;
    // The control hands the whole burst to its UART at once: the first byte may start now,
    // each later one as soon as the one before it has ended. Taking the time once keeps a late
    // wake-up from one byte's sleep out of the schedule of the bytes after it.
    const Clock::time_point handed_over = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t b = bytes[i];
        const bool lost = faults_.drop();
        if (lost) {
            log_.fault("drop CTL>PC " + hex_byte(b));
        } else if (std::uint8_t original = b; faults_.corrupt(b)) {
            log_.fault("corrupt CTL>PC " + hex_byte(original) + " " + hex_byte(b));
        }
        if (pacing_) {
            // A byte reaches the PC when its last bit would have: one byte time after it
            // started, and it cannot start before the one before it has ended. A lost byte
            // takes its time on the line all the same.
            Clock::time_point end = std::max(handed_over, tx_next_slot_) + byte_time_;
            if (!sleep_until(end)) return;
            tx_next_slot_ = end;
            if (!lost) write_all(&b, 1);
            continue;
        }
        if (lost) continue;
        out[used++] = b;
        if (used == sizeof out) {
            write_all(out, used);
            used = 0;
        }
    }
    if (used > 0) write_all(out, used);
}

void SimLine::write_all(const std::uint8_t* bytes, std::size_t count) {
    if (!telnet_) return write_raw(bytes, count);
    // 0xFF doubled for the Telnet server, a piece at a time.
    constexpr std::size_t kPiece = 256;
    std::uint8_t coded[2 * kPiece];
    for (std::size_t done = 0; done < count; done += kPiece) {
        std::size_t piece = count - done < kPiece ? count - done : kPiece;
        write_raw(coded, telnet_->encode(bytes + done, piece, coded));
    }
}

void SimLine::write_raw(const std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count && !stopped_) {
        ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return;
        pollfd pfds[2] = {{fd_, POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
        int rc = poll(pfds, stop_fd_ >= 0 ? 2 : 1, kWriteWaitMs);
        if (rc <= 0) return;  // nobody takes the bytes: they are lost, as on a line
        if (stop_fd_ >= 0 && (pfds[1].revents & POLLIN)) stopped_ = true;
    }
}
