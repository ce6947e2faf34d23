// SPDX-License-Identifier: Apache-2.0
#include "platform/serial_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/clock.h"
#include "platform/serial_rfc2217.h"

namespace {

// A send that makes no progress at all for this long finds the connection stuck (a server
// that no longer reads); the bytes are lost and later sends fail at once until it takes bytes
// again.
constexpr int kSendStallMs = 5000;

// How long a close waits for the server to close its side after the PC has closed its own.
constexpr int kCloseLingerMs = 500;

constexpr std::size_t kReadChunk = 4096;

}  // namespace

SocketSerialDevice::~SocketSerialDevice() {
    reception_.stop();
    shut_down();
}

bool SocketSerialDevice::open(const PlatNetAddress& address, int timeout_ms, NetOpenError& why) {
    fd_ = plat_net_connect(address, timeout_ms, &why.error);
    if (fd_ < 0) return false;
    if (!reception_.init(fd_)) {
        why.error = errno;
        return false;
    }
    return true;
}

void SocketSerialDevice::shut_down() {
    if (fd_ < 0) return;
    if (!is_gone()) {
        shutdown(fd_, SHUT_WR);
        // Closing with unread bytes would reset the connection, and a reset may throw away
        // what the PC sent last: read until the server has closed too.
        std::uint64_t deadline =
            plat_monotonic_ns() + static_cast<std::uint64_t>(kCloseLingerMs) * 1000000u;
        std::uint8_t drop[kReadChunk];
        for (;;) {
            std::uint64_t now = plat_monotonic_ns();
            if (now >= deadline) break;
            pollfd pfd{fd_, POLLIN, 0};
            int rc = poll(&pfd, 1, static_cast<int>((deadline - now) / 1000000 + 1));
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) break;
            ssize_t n = recv(fd_, drop, sizeof drop, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
        }
    }
    ::close(fd_);
    fd_ = -1;
}

int SocketSerialDevice::set_format(const PlatLineFormat& format) {
    if (is_gone()) return kPlatSerialGone;
    format_ = format;
    return kPlatSerialOk;
}

int SocketSerialDevice::get_format(PlatLineFormat* format) {
    if (format) *format = format_;
    return kPlatSerialOk;
}

int SocketSerialDevice::set_dtr(bool on) {
    if (is_gone()) return kPlatSerialGone;
    dtr_.store(on);
    return kPlatSerialOk;
}

int SocketSerialDevice::set_rts(bool on) {
    if (is_gone()) return kPlatSerialGone;
    rts_.store(on);
    return kPlatSerialOk;
}

std::uint8_t SocketSerialDevice::modem_status() {
    if (is_gone()) return 0;  // the connection is gone: every line is off
    return kPlatCts | kPlatDsr | kPlatDcd;
}

int SocketSerialDevice::write(const std::uint8_t* data, std::size_t count) {
    return send_raw(data, count);
}

int SocketSerialDevice::set_break(bool) {
    return is_gone() ? kPlatSerialGone : kPlatSerialOk;
}

int SocketSerialDevice::start_reception(PlatRxHandler handler, void* context) {
    return reception_.start(handler, context);
}

void SocketSerialDevice::stop_reception() {
    reception_.stop();
}

bool SocketSerialDevice::rx_pending() {
    int waiting = 0;
    return !is_gone() && ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0;
}

int SocketSerialDevice::send_raw(const std::uint8_t* data, std::size_t count) {
    std::lock_guard<std::mutex> guard(send_lock_);
    if (is_gone()) return kPlatSerialGone;
    int stall_ms = stuck_ ? 0 : kSendStallMs;
    std::size_t done = 0;
    while (done < count) {
        // MSG_NOSIGNAL: a closed connection is an error here, not a SIGPIPE that ends the
        // program.
        ssize_t n = send(fd_, data + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            stall_ms = kSendStallMs;
            stuck_ = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{fd_, POLLOUT, 0};
            int rc = poll(&pfd, 1, stall_ms);
            if (rc < 0 && errno == EINTR) continue;
            if (rc == 0) {
                stuck_ = true;
                return kPlatSerialGone;
            }
            if (rc > 0 && !(pfd.revents & POLLOUT)) break;  // reset or closed
            continue;
        }
        break;  // EPIPE, ECONNRESET: the connection has gone
    }
    if (done == count) return kPlatSerialOk;
    send_failed_.store(true);
    return kPlatSerialGone;
}

void SocketSerialDevice::take_in(const std::uint8_t* bytes, std::size_t count,
                                 PlatFdReception& reception) {
    reception.deliver(bytes, count);
}

PlatFdReader::Result SocketSerialDevice::read_in(PlatFdReception& reception) {
    std::uint8_t buffer[kReadChunk];
    for (;;) {
        ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            // Acknowledge at once: a server that holds back small writes until the last one is
            // acknowledged (no TCP_NODELAY, as ser2net) would otherwise hold each byte of a
            // reply that its port hands over one at a time for the delayed acknowledgement.
            int on = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
            take_in(buffer, static_cast<std::size_t>(n), reception);
            return Result::kRead;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Result::kNothing;
        return Result::kGone;  // the server closed the connection, or it failed
    }
}

PlatSerialDevice* net_serial_open(const PlatNetAddress& address, int timeout_ms,
                                  NetOpenError* why) {
    NetOpenError ignored;
    NetOpenError& error = why ? *why : ignored;
    error = NetOpenError{};
    SocketSerialDevice* device = nullptr;
    if (address.kind == PlatNetKind::kRawTcp) {
        device = new (std::nothrow) SocketSerialDevice;
    } else if (address.kind == PlatNetKind::kRfc2217) {
        device = rfc2217_serial_new();
    } else {
        error.error = EINVAL;
        return nullptr;
    }
    if (device == nullptr) {
        error.error = ENOMEM;
        return nullptr;
    }
    if (!device->open(address, timeout_ms, error)) {
        delete device;
        return nullptr;
    }
    return device;
}

bool net_serial_close(PlatSerialDevice* device) {
    auto* net = dynamic_cast<SocketSerialDevice*>(device);
    if (net == nullptr) return false;
    delete net;
    return true;
}
