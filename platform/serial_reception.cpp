// SPDX-License-Identifier: Apache-2.0
#include "platform/serial_reception.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// How long the receiver thread leaves the descriptor alone after a driver thread last waited
// on it itself. Bytes that come while nobody waits reach the ring within this time: at 115200
// baud that is about 1,150 bytes, well below the 3,277 at which the ring holds the peer back.
constexpr std::uint64_t kReceiverRestNs = 100000000;

}  // namespace

PlatFdReception::~PlatFdReception() {
    stop();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool PlatFdReception::init(int fd) {
    fd_ = fd;
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return wake_fd_ >= 0;
}

int PlatFdReception::start(PlatRxHandler handler, void* context) {
    stop();
    {
        std::lock_guard<std::mutex> guard(deliver_lock_);
        handler_ = handler;
        context_ = context;
    }
    try {
        receiver_ = std::thread(&PlatFdReception::receive_loop, this);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> guard(deliver_lock_);
        handler_ = nullptr;
        context_ = nullptr;
        return kPlatSerialRefused;
    }
    receiving_.store(true);
    return kPlatSerialOk;
}

void PlatFdReception::stop() {
    if (!receiver_.joinable()) return;
    receiving_.store(false);
    eventfd_write(wake_fd_, 1);
    receiver_.join();
    eventfd_t drained = 0;
    eventfd_read(wake_fd_, &drained);
    std::lock_guard<std::mutex> guard(deliver_lock_);
    handler_ = nullptr;
    context_ = nullptr;
}

void PlatFdReception::deliver(const std::uint8_t* data, std::size_t count) {
    if (handler_ && count > 0) handler_(context_, data, count);
}

void PlatFdReception::mark_gone() {
    if (gone_.exchange(true)) return;
    if (handler_) handler_(context_, nullptr, 0);  // the waiter stops waiting
}

bool PlatFdReception::read_now() {
    std::lock_guard<std::mutex> guard(deliver_lock_);
    if (gone_.load()) return false;
    PlatFdReader::Result result = reader_.read_in(*this);
    if (result == PlatFdReader::Result::kGone) mark_gone();
    return result != PlatFdReader::Result::kGone;
}

int PlatFdReception::LineWake::wait_fd() {
    if (reception_.gone_.load()) return -1;
    reception_.note_reader_waiting();
    return reception_.fd_;
}

void PlatFdReception::LineWake::on_readable() {
    reception_.note_reader_waiting();
    reception_.read_now();
}

void PlatFdReception::note_reader_waiting() {
    reader_waited_ns_.store(plat_monotonic_ns(), std::memory_order_relaxed);
}

int PlatFdReception::receiver_rest_ms() {
    std::uint64_t since = plat_monotonic_ns() - reader_waited_ns_.load(std::memory_order_relaxed);
    return since < kReceiverRestNs ? static_cast<int>((kReceiverRestNs - since) / 1000000 + 1) : 0;
}

void PlatFdReception::receive_loop() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
        // While a driver thread reads the descriptor itself, this thread only looks again now
        // and then: bytes that come while nobody waits are taken in within that time.
        int rest_ms = receiver_rest_ms();
        if (rest_ms > 0) {
            pollfd stop_fd = {wake_fd_, POLLIN, 0};
            if (poll(&stop_fd, 1, rest_ms) > 0) return;  // asked to stop
            continue;
        }
        int rc = poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;  // asked to stop
        short events = fds[0].revents;
        // Bytes still to read come first; the read then finds the end itself.
        if (events & POLLIN) {
            if (!read_now()) return;
            continue;
        }
        if (events & (POLLHUP | POLLERR | POLLNVAL)) {
            std::lock_guard<std::mutex> guard(deliver_lock_);
            mark_gone();
            return;
        }
    }
}
