// SPDX-License-Identifier: Apache-2.0
// The host's tty devices. A device is opened for exclusive use (flock, so that no second
// open succeeds, and TIOCEXCL, so that no other program's open does), put in raw mode so that
// every byte passes unchanged both ways, and put back exactly as it was found when it is
// closed or when the program ends on a signal: termios, DTR and RTS, break, the low-latency
// flag and the USB adapter's latency timer.
//
// Received bytes are read as serial_reception.h describes: by one receiver thread per device,
// or by a thread of the driver that waits for a reply and reads the device itself
// (reception_wake). A device that reports a hang-up or a read error ends the thread and tells
// the handler: nothing spins on a dead device, and no waiter waits on it.
#include "platform/serial_tty.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/restore.h"
#include "platform/serial_reception.h"
#include "platform/tty_speed.h"

namespace {

// A write that makes no progress at all for this long finds the line stuck (a peer that
// never reads a pseudo-terminal); the bytes are lost and later writes fail at once until
// the device takes bytes again.
constexpr int kWriteStallMs = 5000;

// The latency timer (milliseconds) asked of a USB adapter that exposes one.
constexpr char kLowLatencyTimer[] = "1";

// The termios speed of a rate that the driver may ask for: a standard rate within the
// 115200-baud clock; false for any other rate.
bool speed_of(long baud, speed_t& code) {
    return baud <= kPlatDivisorClockBaud && plat_tty_speed_of(baud, code);
}

long baud_of(speed_t code) {
    return plat_tty_baud_of(code);
}

tcflag_t size_bits(std::uint8_t data_bits) {
    switch (data_bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

std::uint8_t data_bits_of(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

constexpr tcflag_t kFormatBits = CSIZE | PARENB | PARODD | CSTOPB | CREAD;
// What a pseudo-terminal keeps of a format: it moves whole bytes, so the kernel forces 8 data
// bits, no parity and reception on, and keeps only the speed and the stop bits.
constexpr tcflag_t kPtyFormatBits = CSTOPB;

// Pseudo-terminal slaves: the Unix 98 majors 136 to 143, and the old BSD major 3.
bool is_pty_slave(dev_t device) {
    unsigned int m = major(device);
    return (m >= 136 && m <= 143) || m == 3;
}

class TtySerialDevice final : public PlatSerialDevice, private PlatFdReader {
   public:
    TtySerialDevice() = default;
    TtySerialDevice(const TtySerialDevice&) = delete;
    TtySerialDevice& operator=(const TtySerialDevice&) = delete;
    ~TtySerialDevice() override;

    // Opens and prepares the device; false leaves nothing changed and nothing open, and `why`
    // says what failed.
    bool open(const char* path, TtyOpenError& why);

    int set_format(const PlatLineFormat& format) override;
    int get_format(PlatLineFormat* format) override;
    int set_dtr(bool on) override { return set_line(TIOCM_DTR, on, dtr_); }
    int set_rts(bool on) override { return set_line(TIOCM_RTS, on, rts_); }
    bool dtr() override { return line(TIOCM_DTR, dtr_); }
    bool rts() override { return line(TIOCM_RTS, rts_); }
    std::uint8_t modem_status() override;
    int write(const std::uint8_t* data, std::size_t count) override;
    int set_break(bool on) override;
    bool take_overrun() override;
    int start_reception(PlatRxHandler handler, void* context) override;
    void stop_reception() override;
    bool is_gone() override { return gone_.load() || reception_.gone(); }
    bool rx_pending() override;
    PlatWakeSource* reception_wake() override { return reception_.wake(); }

   private:
    // Puts back what open found. Runs at close and from the restorers (possibly inside a
    // signal handler), so it only uses calls that are safe there.
    void put_back();
    static void put_back_on_exit(void* self) { static_cast<TtySerialDevice*>(self)->put_back(); }

    void save_found();
    bool make_raw();
    void ask_low_latency();
    // Reads what the device holds and hands it to the handler (on either reader's thread,
    // with the delivery lock held).
    Result read_in(PlatFdReception& reception) override;
    int set_line(int bit, bool on, std::atomic<bool>& remembered);
    bool line(int bit, std::atomic<bool>& remembered);

    int fd_ = -1;
    int restore_slot_ = -1;

    // What open found.
    termios found_{};
    bool had_exclusive_ = false;
    bool has_modem_lines_ = false;
    int found_modem_ = 0;
    bool has_serial_info_ = false;
    serial_struct found_serial_{};
    bool serial_changed_ = false;
    char latency_path_[96] = {};
    char found_latency_[16] = {};
    std::size_t found_latency_length_ = 0;
    bool latency_changed_ = false;

    // The divisor last set: the device keeps a speed, not a divisor, so the exact divisor
    // (1047 for 110 baud) is reported back while the speed is still the one it gave.
    std::uint16_t divisor_ = 0;
    bool divisor_known_ = false;
    bool clock_stopped_ = false;

    // A pseudo-terminal has no character framing: it remembers the data bits and parity.
    bool is_pty_ = false;
    std::uint8_t pty_data_bits_ = 8;
    char pty_parity_ = 'N';

    // A device without modem-control ioctls (a pseudo-terminal) remembers DTR and RTS.
    std::atomic<bool> dtr_{true};
    std::atomic<bool> rts_{true};

    bool has_counters_ = false;
    int overruns_seen_ = 0;

    std::atomic<bool> gone_{false};  // a write failed; a failed read marks reception_ gone
    std::atomic<bool> stuck_{false};

    PlatFdReception reception_{*this};
};

bool TtySerialDevice::open(const char* path, TtyOpenError& why) {
    fd_ = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        why.error = errno;
        why.busy = errno == EBUSY;  // another program opened it for exclusive use
        return false;
    }
    // Not a terminal (a regular file, /dev/null), or in use by another open: no port.
    bool usable = false;
    if (!isatty(fd_)) {
        why.error = ENOTTY;
        why.not_a_tty = true;
    } else if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        why.error = errno == EWOULDBLOCK ? EBUSY : errno;
        why.busy = true;
    } else if (tcgetattr(fd_, &found_) != 0) {
        why.error = errno;
    } else {
        usable = true;
    }
    if (!usable) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    bool reception_ready = reception_.init(fd_);
    save_found();
    // From here on a signal puts the device back.
    restore_slot_ = plat_restore_register(put_back_on_exit, this);
    if (!reception_ready || !make_raw()) {
        why.error = errno;
        return false;  // the destructor puts back and closes
    }
    ioctl(fd_, TIOCEXCL);
    ask_low_latency();
    tcflush(fd_, TCIFLUSH);  // nothing received before open reaches the driver
    return true;
}

void TtySerialDevice::save_found() {
    int exclusive = 0;
    had_exclusive_ = ioctl(fd_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    has_modem_lines_ = ioctl(fd_, TIOCMGET, &found_modem_) == 0;
    has_serial_info_ = ioctl(fd_, TIOCGSERIAL, &found_serial_) == 0;
    serial_icounter_struct counters{};
    has_counters_ = ioctl(fd_, TIOCGICOUNT, &counters) == 0;
    overruns_seen_ = counters.overrun + counters.buf_overrun;

    struct stat st {};
    if (fstat(fd_, &st) == 0) {
        is_pty_ = is_pty_slave(st.st_rdev);
        std::snprintf(latency_path_, sizeof latency_path_,
                      "/sys/dev/char/%u:%u/device/latency_timer", major(st.st_rdev),
                      minor(st.st_rdev));
        int f = ::open(latency_path_, O_RDONLY | O_CLOEXEC);
        if (f >= 0) {
            ssize_t n = ::read(f, found_latency_, sizeof found_latency_ - 1);
            found_latency_length_ = n > 0 ? static_cast<std::size_t>(n) : 0;
            ::close(f);
        }
    }
}

bool TtySerialDevice::make_raw() {
    termios t = found_;
    tcflag_t format = found_.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB);
    cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | IGNBRK | BRKINT | ISTRIP |
                   INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    // The found format stays (the driver saves it); the modem lines do not gate the device.
    t.c_cflag |= format | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd_, TCSANOW, &t) == 0;
}

void TtySerialDevice::ask_low_latency() {
    if (has_serial_info_ && !(found_serial_.flags & ASYNC_LOW_LATENCY)) {
        serial_struct s = found_serial_;
        s.flags |= ASYNC_LOW_LATENCY;
        serial_changed_ = ioctl(fd_, TIOCSSERIAL, &s) == 0;
    }
    if (found_latency_length_ > 0 && std::atoi(found_latency_) > 1) {
        int f = ::open(latency_path_, O_WRONLY | O_CLOEXEC);
        if (f >= 0) {
            latency_changed_ = ::write(f, kLowLatencyTimer, sizeof kLowLatencyTimer - 1) > 0;
            ::close(f);
        }
    }
}

void TtySerialDevice::put_back() {
    if (fd_ < 0) return;
    ioctl(fd_, TIOCCBRK);
    tcsetattr(fd_, TCSANOW, &found_);
    if (has_modem_lines_) {
        int dtr = TIOCM_DTR;
        int rts = TIOCM_RTS;
        ioctl(fd_, (found_modem_ & TIOCM_DTR) ? TIOCMBIS : TIOCMBIC, &dtr);
        ioctl(fd_, (found_modem_ & TIOCM_RTS) ? TIOCMBIS : TIOCMBIC, &rts);
    }
    if (serial_changed_) ioctl(fd_, TIOCSSERIAL, &found_serial_);
    if (latency_changed_) {
        int f = ::open(latency_path_, O_WRONLY | O_CLOEXEC);
        if (f >= 0) {
            ssize_t n = ::write(f, found_latency_, found_latency_length_);
            (void)n;  // nothing more can be done about a timer that will not go back
            ::close(f);
        }
    }
    if (!had_exclusive_) ioctl(fd_, TIOCNXCL);
}

TtySerialDevice::~TtySerialDevice() {
    reception_.stop();
    if (fd_ >= 0) {
        // Let what was sent leave the line before its speed changes back.
        if (!is_gone()) tcdrain(fd_);
        put_back();
        plat_restore_unregister(restore_slot_);
        ::close(fd_);
    }
}

int TtySerialDevice::set_format(const PlatLineFormat& format) {
    if (is_gone()) return kPlatSerialGone;
    if (format.data_bits < 5 || format.data_bits > 8 || format.stop_bits < 1 ||
        format.stop_bits > 2) {
        return kPlatSerialRefused;
    }
    if (format.parity != 'N' && format.parity != 'O' && format.parity != 'E') {
        return kPlatSerialRefused;
    }
    // A divisor of 0 stops a UART's clock: the device keeps its speed and stops receiving.
    bool stopped = format.divisor == 0;
    speed_t speed = B0;
    if (!stopped && !speed_of(kPlatDivisorClockBaud / format.divisor, speed))
        return kPlatSerialRefused;

    termios before{};
    if (tcgetattr(fd_, &before) != 0) return kPlatSerialGone;
    termios t = before;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CREAD);
    t.c_cflag |= size_bits(format.data_bits);
    if (format.parity != 'N') t.c_cflag |= PARENB;
    if (format.parity == 'O') t.c_cflag |= PARODD;
    if (format.stop_bits == 2) t.c_cflag |= CSTOPB;
    if (!stopped || is_pty_) t.c_cflag |= CREAD;
    if (!stopped) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    // Bytes already handed to the line leave at the speed they were sent for.
    if (tcsetattr(fd_, TCSADRAIN, &t) != 0) return kPlatSerialRefused;
    // tcsetattr succeeds when any part was taken: read back what the device really did.
    termios now{};
    tcflag_t kept = is_pty_ ? kPtyFormatBits : kFormatBits;
    bool taken = tcgetattr(fd_, &now) == 0 && (now.c_cflag & kept) == (t.c_cflag & kept) &&
                 cfgetospeed(&now) == cfgetospeed(&t) && cfgetispeed(&now) == cfgetispeed(&t);
    if (!taken) {
        tcsetattr(fd_, TCSANOW, &before);
        return kPlatSerialRefused;
    }
    divisor_ = format.divisor;
    divisor_known_ = true;
    pty_data_bits_ = format.data_bits;
    pty_parity_ = format.parity;
    clock_stopped_ = stopped;
    return kPlatSerialOk;
}

int TtySerialDevice::get_format(PlatLineFormat* format) {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return kPlatSerialGone;
    if (format == nullptr) return kPlatSerialOk;
    format->data_bits = data_bits_of(t.c_cflag);
    format->parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    format->stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    if (is_pty_) {
        format->data_bits = pty_data_bits_;
        format->parity = pty_parity_;
    }
    long baud = baud_of(cfgetospeed(&t));
    speed_t expected = B0;
    if (clock_stopped_) {
        format->divisor = 0;
    } else if (divisor_known_ && divisor_ != 0 &&
               speed_of(kPlatDivisorClockBaud / divisor_, expected) &&
               expected == cfgetospeed(&t)) {
        format->divisor = divisor_;
    } else {
        // A rate above the UART clock (or none) has no divisor: it reads back as 0 baud.
        format->divisor = (baud > 0 && baud <= kPlatDivisorClockBaud)
                              ? static_cast<std::uint16_t>(kPlatDivisorClockBaud / baud)
                              : 0;
    }
    return kPlatSerialOk;
}

int TtySerialDevice::set_line(int bit, bool on, std::atomic<bool>& remembered) {
    if (is_gone()) return kPlatSerialGone;
    if (!has_modem_lines_) {
        remembered.store(on);
        return kPlatSerialOk;
    }
    // One line at a time: no read-modify-write of the other line.
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 ? kPlatSerialOk : kPlatSerialGone;
}

bool TtySerialDevice::line(int bit, std::atomic<bool>& remembered) {
    if (!has_modem_lines_) return remembered.load();
    int bits = 0;
    return ioctl(fd_, TIOCMGET, &bits) == 0 && (bits & bit) != 0;
}

std::uint8_t TtySerialDevice::modem_status() {
    if (is_gone()) return 0;  // the cable is gone: every line is off
    if (!has_modem_lines_) return kPlatCts | kPlatDsr | kPlatDcd;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return 0;
    std::uint8_t status = 0;
    if (bits & TIOCM_CTS) status |= kPlatCts;
    if (bits & TIOCM_DSR) status |= kPlatDsr;
    if (bits & TIOCM_RNG) status |= kPlatRi;
    if (bits & TIOCM_CAR) status |= kPlatDcd;
    return status;
}

int TtySerialDevice::write(const std::uint8_t* data, std::size_t count) {
    if (is_gone()) return kPlatSerialGone;
    // A line found stuck gets no more time until it takes bytes again.
    int stall_ms = stuck_.load() ? 0 : kWriteStallMs;
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            stall_ms = kWriteStallMs;
            stuck_.store(false);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd{fd_, POLLOUT, 0};
            int rc = poll(&pfd, 1, stall_ms);
            if (rc < 0 && errno == EINTR) continue;
            if (rc == 0) {
                stuck_.store(true);
                return kPlatSerialGone;
            }
            if (rc > 0 && !(pfd.revents & POLLOUT)) {
                gone_.store(true);
                return kPlatSerialGone;
            }
            continue;
        }
        gone_.store(true);  // EIO, ENODEV: the device went away
        return kPlatSerialGone;
    }
    return kPlatSerialOk;
}

int TtySerialDevice::set_break(bool on) {
    if (is_gone()) return kPlatSerialGone;
    return ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0 ? kPlatSerialOk : kPlatSerialRefused;
}

bool TtySerialDevice::take_overrun() {
    if (!has_counters_ || is_gone()) return false;
    serial_icounter_struct counters{};
    if (ioctl(fd_, TIOCGICOUNT, &counters) != 0) return false;
    int overruns = counters.overrun + counters.buf_overrun;
    bool happened = overruns != overruns_seen_;
    overruns_seen_ = overruns;
    return happened;
}

bool TtySerialDevice::rx_pending() {
    int waiting = 0;
    return !is_gone() && ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0;
}

int TtySerialDevice::start_reception(PlatRxHandler handler, void* context) {
    return reception_.start(handler, context);
}

void TtySerialDevice::stop_reception() {
    reception_.stop();
}

PlatFdReader::Result TtySerialDevice::read_in(PlatFdReception& reception) {
    std::uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            reception.deliver(buffer, static_cast<std::size_t>(n));
            return Result::kRead;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return Result::kNothing;  // the other reader took it
        // Readable with nothing to read, or a read error: the device has gone.
        return Result::kGone;
    }
}

}  // namespace

PlatSerialDevice* tty_serial_open(const char* path, TtyOpenError* why) {
    TtyOpenError ignored;
    TtyOpenError& error = why ? *why : ignored;
    if (path == nullptr || *path == '\0') {
        error.error = ENOENT;
        return nullptr;
    }
    TtySerialDevice* device = new (std::nothrow) TtySerialDevice;
    if (device == nullptr) {
        error.error = ENOMEM;
        return nullptr;
    }
    if (!device->open(path, error)) {
        delete device;
        return nullptr;
    }
    return device;
}

bool tty_serial_close(PlatSerialDevice* device) {
    TtySerialDevice* tty = dynamic_cast<TtySerialDevice*>(device);
    if (tty == nullptr) return false;
    delete tty;
    return true;
}
