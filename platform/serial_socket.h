// SPDX-License-Identifier: Apache-2.0
// Serial ports on the network. A serial device server (or a host that runs ser2net) carries
// a control's serial line over a TCP connection; these devices are the PC's end of it, behind
// the same interface as a tty:
//  - socket://HOST:PORT, raw TCP: every byte passes unchanged both ways. The line settings
//    are the converter's own; the driver's settings are accepted and kept, DTR and RTS are
//    remembered, and CTS, DSR and DCD report on.
//  - rfc2217://HOST:PORT, Telnet with the COM-PORT-OPTION: see serial_rfc2217.h.
//
// A connection that is refused, or that does not come up within the connect time-out, leaves
// no device (the open fails, as for a missing adapter); one that ends or fails later makes the
// device gone, as a pulled-out adapter does: sends fail at once, the handler is told, and
// every wait ends. Reception follows the tty device's model (serial_reception.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/net_connect.h"
#include "platform/serial_device.h"
#include "platform/serial_reception.h"

// Why an open of a network device failed: the system's error number, and whether the server
// closed the connection at once (as a server does whose port another client holds).
struct NetOpenError {
    int error = 0;
    bool busy = false;
};

class SocketSerialDevice : public PlatSerialDevice, protected PlatFdReader {
   public:
    SocketSerialDevice() = default;
    SocketSerialDevice(const SocketSerialDevice&) = delete;
    SocketSerialDevice& operator=(const SocketSerialDevice&) = delete;
    ~SocketSerialDevice() override;

    // Connects to `address` within `timeout_ms`. Returns false with the reason in `why`.
    virtual bool open(const PlatNetAddress& address, int timeout_ms, NetOpenError& why);

    int set_format(const PlatLineFormat& format) override;
    int get_format(PlatLineFormat* format) override;
    int set_dtr(bool on) override;
    int set_rts(bool on) override;
    bool dtr() override { return dtr_.load(); }
    bool rts() override { return rts_.load(); }
    std::uint8_t modem_status() override;
    int write(const std::uint8_t* data, std::size_t count) override;
    int set_break(bool on) override;
    bool take_overrun() override { return false; }
    int start_reception(PlatRxHandler handler, void* context) override;
    void stop_reception() override;
    bool is_gone() override { return reception_.gone() || send_failed_.load(); }
    bool rx_pending() override;
    PlatWakeSource* reception_wake() override { return reception_.wake(); }

   protected:
    // Sends `count` bytes as they are, in one piece with respect to other sends: kPlatSerialOk,
    // or kPlatSerialGone when the connection failed, or took nothing for several seconds.
    int send_raw(const std::uint8_t* data, std::size_t count);

    // What one read of the connection gave: a raw port's data goes to the handler as it is.
    // Runs with the delivery lock held.
    virtual void take_in(const std::uint8_t* bytes, std::size_t count, PlatFdReception& reception);

    Result read_in(PlatFdReception& reception) override;

    // Ends the connection in order: no more sends, what the server still sends is read and
    // dropped until it closes its side (at most a moment), then the socket is closed.
    void shut_down();

    int fd_ = -1;
    PlatFdReception reception_{*this};
    std::atomic<bool> send_failed_{false};
    std::atomic<bool> dtr_{true};
    std::atomic<bool> rts_{true};

   private:
    std::mutex send_lock_;
    bool stuck_ = false;  // under send_lock_
    // The settings a raw port keeps for the driver: 9600 baud, 8N1 until it sets others.
    PlatLineFormat format_{12, 8, 'N', 1};
};

// Opens the network serial port `address` names (either kind) within `timeout_ms`. Returns
// null when it cannot be reached; `why` then says why (ECONNREFUSED, ETIMEDOUT, ENXIO for a
// host that does not resolve, EPROTONOSUPPORT for an rfc2217:// server without the
// COM-PORT-OPTION, ...).
PlatSerialDevice* net_serial_open(const PlatNetAddress& address, int timeout_ms, NetOpenError* why);

// When `device` is a network device: puts its port back as it was found, ends the connection,
// frees it and returns true. Returns false (and does nothing) for any other device.
bool net_serial_close(PlatSerialDevice* device);
