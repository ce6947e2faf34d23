// SPDX-License-Identifier: Apache-2.0
// The in-memory serial device for tests. It records every setting and every byte sent, lets
// the test deliver received bytes and set the modem lines, and can be driven by a scripted
// peer that sees each write as it happens. Received bytes are delivered on the injecting
// thread, at once, each injection as one burst, so tests with the virtual clock stay
// deterministic; bytes injected from inside the handler's own call chain (a peer that answers
// the XOFF the handler sent) follow as soon as the current handler call has returned.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/serial_device.h"

class MemorySerialDevice final : public PlatSerialDevice {
   public:
    // --- what the test arranges ---
    bool present = true;           // false: the device fails to open (no such device)
    bool reads_back_19200 = true;  // false: a divisor of 6 reads back as something else
    bool refuse_formats = false;   // true: every set_format is refused
    bool gone = false;             // true: writes fail, as after a pulled-out adapter

    // The adapter is pulled out: sets `gone` and tells the driver's handler, as a device that
    // notices a hang-up does.
    void pull_out();

    // Delivers received bytes to the driver's handler as one burst (dropped while reception is
    // stopped).
    void inject(const std::uint8_t* data, std::size_t count);
    void inject(std::initializer_list<std::uint8_t> bytes);

    void set_modem_status(std::uint8_t bits);
    void set_overrun() { overrun_ = true; }

    // Scripted peer: called after each write with the bytes just sent.
    std::function<void(MemorySerialDevice& device, const std::uint8_t* data, std::size_t count)>
        on_write;

    // --- what the test reads back ---
    std::vector<std::uint8_t> sent;              // every byte written, in order
    int write_calls = 0;                         // how many writes brought them
    std::vector<PlatLineFormat> format_history;  // every accepted set_format
    PlatLineFormat format;                       // the current line format
    bool dtr_on = false;
    bool rts_on = false;
    bool break_on = false;
    int break_count = 0;
    bool receiving() const { return handler_ != nullptr; }
    int open_count = 0;   // successful plat_serial_open calls
    int close_count = 0;  // plat_serial_close calls
    bool is_opened() const { return open_count > close_count; }

    // --- the device interface ---
    int set_format(const PlatLineFormat& f) override;
    int get_format(PlatLineFormat* f) override;
    int set_dtr(bool on) override;
    int set_rts(bool on) override;
    bool dtr() override { return dtr_on; }
    bool rts() override { return rts_on; }
    std::uint8_t modem_status() override;
    int write(const std::uint8_t* data, std::size_t count) override;
    int set_break(bool on) override;
    bool take_overrun() override;
    int start_reception(PlatRxHandler handler, void* context) override;
    void stop_reception() override;
    bool is_gone() override { return gone; }
    bool on_open() override;
    void on_close() override;

   private:
    // Hands queued bytes to the handler one at a time until the queue is empty; called with
    // the lock held, releases it around each handler call.
    void deliver_queued_locked(std::unique_lock<std::mutex>& guard);

    std::uint8_t modem_bits_ = kPlatCts | kPlatDsr | kPlatDcd;
    bool overrun_ = false;
    PlatRxHandler handler_ = nullptr;
    void* context_ = nullptr;

    // Received bytes wait here while the handler runs: a byte injected from inside the
    // handler's own call chain (a scripted peer answering an XOFF) is delivered after the
    // current call returns, so the handler never runs inside itself.
    std::mutex mutex_;
    std::vector<std::uint8_t> queued_;
    bool delivering_ = false;
    std::thread::id deliverer_;
    std::condition_variable idle_;
};
