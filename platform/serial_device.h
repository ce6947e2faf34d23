// SPDX-License-Identifier: Apache-2.0
// The serial device below the driver: what the driver asks of a port, in its own terms.
// The driver keeps all of its logic (divisor arithmetic, flow control, ring buffer); a device
// only carries out settings and moves bytes. Two kinds exist: the host's tty devices (real
// ports, USB adapters, pseudo-terminals) and an in-memory device for tests.
//
// Thread rules: every call but the receive handler comes from the driver's foreground, under
// the port's lock or not as the driver decides. The receive handler runs on the device's own
// delivery context (the receiver thread of a tty device; the injecting thread of the
// in-memory device), or on a foreground thread that waits through reception_wake, and never
// concurrently with itself.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

// Results of the device operations.
constexpr int kPlatSerialOk = 0;
constexpr int kPlatSerialRefused = -1;  // the device cannot take this setting
constexpr int kPlatSerialGone = -2;     // the device failed or went away

// Modem status bits, in the positions of the PC's modem status register.
constexpr std::uint8_t kPlatCts = 0x10;
constexpr std::uint8_t kPlatDsr = 0x20;
constexpr std::uint8_t kPlatRi = 0x40;
constexpr std::uint8_t kPlatDcd = 0x80;

// The rate the serial clock gives at divisor 1; the rate at divisor d is this divided by d.
constexpr std::int32_t kPlatDivisorClockBaud = 115200;

// The line format as the driver programs it: the divisor of the 115200-baud clock (0 is a
// valid setting that stops the clock), data bits 5 to 8, parity 'N', 'O' or 'E', stop bits 1
// or 2.
struct PlatLineFormat {
    std::uint16_t divisor = 0;
    std::uint8_t data_bits = 8;
    char parity = 'N';
    std::uint8_t stop_bits = 1;
};

// Called with received bytes in the order they came, a burst at a time (what one read of the
// device gave), so that the driver wakes its waiting thread once per burst and not once per
// byte. A call with `count` 0 (and `data` null) says that the device has gone away: nothing
// more will come, and a waiter should stop waiting.
using PlatRxHandler = void (*)(void* context, const std::uint8_t* data, std::size_t count);

class PlatWakeSource;

class PlatSerialDevice {
   public:
    virtual ~PlatSerialDevice() = default;

    virtual int set_format(const PlatLineFormat& format) = 0;
    virtual int get_format(PlatLineFormat* format) = 0;

    virtual int set_dtr(bool on) = 0;
    virtual int set_rts(bool on) = 0;
    virtual bool dtr() = 0;
    virtual bool rts() = 0;

    // CTS, DSR, RI and DCD as kPlat* bits.
    virtual std::uint8_t modem_status() = 0;

    // Sends the bytes; returns once they are handed to the line (0), or kPlatSerialGone when
    // the device failed, went away, or took nothing for several seconds (a stuck line): a
    // write never blocks for ever.
    virtual int write(const std::uint8_t* data, std::size_t count) = 0;

    virtual int set_break(bool on) = 0;

    // True when a receive overrun happened since the last call.
    virtual bool take_overrun() = 0;

    // Starts delivering received bytes to `handler`; stop_reception returns only after the
    // last call of the handler has finished, and no call comes after it.
    virtual int start_reception(PlatRxHandler handler, void* context) = 0;
    virtual void stop_reception() = 0;

    // True once the device has failed or gone away (read error, hang-up, write error): sends
    // fail at once and nothing more is received. A device that cannot tell says false.
    virtual bool is_gone() { return false; }

    // True when the device holds received bytes that the handler has not been given yet.
    virtual bool rx_pending() { return false; }

    // For a thread that waits for received bytes (PlatWakeSources::line): a wake source whose
    // descriptor polls readable when bytes have come, and which then reads them and hands them
    // to the handler on the waiting thread, so a reply does not have to pass through the
    // receiver thread first. Handler calls stay in order and never overlap, whichever thread
    // makes them. Null when the device has no such source (it delivers only on its own
    // context); valid while reception runs.
    virtual PlatWakeSource* reception_wake() { return nullptr; }

    // For devices installed by a test (plat_serial_install): called by plat_serial_open,
    // which fails when this says false, and by plat_serial_close.
    virtual bool on_open() { return true; }
    virtual void on_close() {}
};

// Opens the device that serves COM port `index` (0 to 3): a device installed for the index
// by a test, else the host device named by plat_com_device_path: a network serial port for
// socket://HOST:PORT or rfc2217://HOST:PORT (serial_socket.h), a tty for a path. Returns null
// when there is no usable device (missing, not a terminal, in use by another program; a
// server that refuses the connection, does not answer within the connect time-out or, for
// rfc2217://, does not offer the COM-PORT-OPTION). A tty device is put in raw mode and locked
// for exclusive use; its settings are saved for plat_serial_close.
PlatSerialDevice* plat_serial_open(int index);

// Why the last plat_serial_open of a host device failed: the device path (or network name)
// and the system's error number (errno), kept so that a tool can tell its user once, beside
// its own message. A network name that is malformed gives EINVAL, a host that does not
// resolve ENXIO, a server without the COM-PORT-OPTION EPROTONOSUPPORT.
struct PlatOpenFailure {
    char path[PATH_MAX] = {};
    int error = 0;           // 0: no host device was tried (an installed device, a bad index)
    bool not_a_tty = false;  // the path exists but is no terminal
    bool busy = false;       // another program holds the device (a server closed at once)
};

// The failure of the last plat_serial_open that returned null; empty after one that worked.
PlatOpenFailure plat_serial_open_failure();

// The name of the group that owns `path`, for a hint on a permission failure; false when it
// cannot be found.
bool plat_device_group(const char* path, char* group, std::size_t size);

// Puts an opened device back as it was found and releases it.
void plat_serial_close(PlatSerialDevice* device);

// Tests: makes `device` (not owned) serve port `index` until uninstalled with null.
void plat_serial_install(int index, PlatSerialDevice* device);
