// SPDX-License-Identifier: Apache-2.0
#include "platform/serial_memory.h"

void MemorySerialDevice::inject(const std::uint8_t* data, std::size_t count) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (handler_ == nullptr || data == nullptr) return;  // nobody listens: the bytes are lost
    queued_.insert(queued_.end(), data, data + count);
    if (delivering_) return;  // the delivery under way takes them in turn
    deliver_queued_locked(guard);
}

void MemorySerialDevice::inject(std::initializer_list<std::uint8_t> bytes) {
    inject(bytes.begin(), bytes.size());
}

void MemorySerialDevice::deliver_queued_locked(std::unique_lock<std::mutex>& guard) {
    delivering_ = true;
    deliverer_ = std::this_thread::get_id();
    while (!queued_.empty() && handler_ != nullptr) {
        std::vector<std::uint8_t> burst;
        burst.swap(queued_);
        PlatRxHandler handler = handler_;
        void* context = context_;
        guard.unlock();
        handler(context, burst.data(), burst.size());
        guard.lock();
    }
    queued_.clear();
    delivering_ = false;
    idle_.notify_all();
}

void MemorySerialDevice::pull_out() {
    PlatRxHandler handler = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        gone = true;
        handler = handler_;
        context = context_;
    }
    if (handler) handler(context, nullptr, 0);
}

void MemorySerialDevice::set_modem_status(std::uint8_t bits) {
    std::lock_guard<std::mutex> guard(mutex_);
    modem_bits_ = bits;
}

std::uint8_t MemorySerialDevice::modem_status() {
    std::lock_guard<std::mutex> guard(mutex_);
    return modem_bits_;
}

int MemorySerialDevice::set_format(const PlatLineFormat& f) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (refuse_formats) return kPlatSerialRefused;
    format = f;
    format_history.push_back(f);
    return kPlatSerialOk;
}

int MemorySerialDevice::get_format(PlatLineFormat* f) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (f == nullptr) return kPlatSerialOk;
    *f = format;
    // A device that cannot run at 19200 baud: the rate it reports is not the one asked for.
    if (!reads_back_19200 && f->divisor == 6) f->divisor = 7;
    return kPlatSerialOk;
}

int MemorySerialDevice::set_dtr(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    dtr_on = on;
    return kPlatSerialOk;
}

int MemorySerialDevice::set_rts(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    rts_on = on;
    return kPlatSerialOk;
}

int MemorySerialDevice::write(const std::uint8_t* data, std::size_t count) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (gone) return kPlatSerialGone;
        sent.insert(sent.end(), data, data + count);
        ++write_calls;
    }
    // The scripted peer runs outside the lock: it may inject an answer at once.
    if (on_write) on_write(*this, data, count);
    return kPlatSerialOk;
}

int MemorySerialDevice::set_break(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (on && !break_on) ++break_count;
    break_on = on;
    return kPlatSerialOk;
}

bool MemorySerialDevice::take_overrun() {
    std::lock_guard<std::mutex> guard(mutex_);
    bool was = overrun_;
    overrun_ = false;
    return was;
}

int MemorySerialDevice::start_reception(PlatRxHandler handler, void* context) {
    std::lock_guard<std::mutex> guard(mutex_);
    handler_ = handler;
    context_ = context;
    return kPlatSerialOk;
}

void MemorySerialDevice::stop_reception() {
    std::unique_lock<std::mutex> guard(mutex_);
    handler_ = nullptr;
    context_ = nullptr;
    queued_.clear();
    // A delivery on another thread may be inside the handler: wait until it has left. A stop
    // from inside the handler's own call chain cannot wait for itself; the loop ends anyway.
    if (delivering_ && deliverer_ != std::this_thread::get_id()) {
        idle_.wait(guard, [this] { return !delivering_; });
    }
}

bool MemorySerialDevice::on_open() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!present) return false;
    ++open_count;
    return true;
}

void MemorySerialDevice::on_close() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++close_count;
}
