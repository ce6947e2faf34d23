// SPDX-License-Identifier: Apache-2.0
#include "platform/event.h"

#include <sys/eventfd.h>
#include <unistd.h>

PlatEvent::PlatEvent() {
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

PlatEvent::~PlatEvent() {
    if (fd_ >= 0) close(fd_);
}

void PlatEvent::signal() {
    // Either the sleeper sees the new count before it sleeps, or this sees the sleeper (both
    // steps are sequentially consistent), so no signal is lost.
    count_.fetch_add(1, std::memory_order_seq_cst);
    if (fd_ >= 0 && sleepers_.load(std::memory_order_seq_cst) > 0) {
        eventfd_t one = 1;
        ssize_t rc = write(fd_, &one, sizeof one);
        (void)rc;  // a full counter still polls readable, which is all a waiter needs
    }
}

void PlatEvent::drain() {
    if (fd_ >= 0) {
        eventfd_t value = 0;
        ssize_t rc = read(fd_, &value, sizeof value);
        (void)rc;  // EAGAIN: nothing was pending
    }
}
