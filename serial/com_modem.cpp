// SPDX-License-Identifier: Apache-2.0
// Modem lines, break and the status reads. DTR and RTS are set under the port's lock, as the
// receive handler sets RTS in RTS/CTS mode, so that neither change can overtake the other.
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "serial/com.h"
#include "serial/stopwatch.h"

namespace {

constexpr std::int16_t kLineOff = 0;
constexpr std::int16_t kLineOn = 1;
constexpr std::int16_t kLineQuery = 2;

// About half a second.
constexpr std::uint16_t kBreakTicks = 9;

// Line status and modem control bits as the PC's registers have them.
constexpr std::int16_t kLsrOverrun = 0x02;
constexpr std::int16_t kLsrTxEmpty = 0x20;
constexpr std::int16_t kLsrDataReady = 0x01;

enum class Line { kDtr, kRts };

std::int16_t modem_line(std::int16_t port, std::int16_t mode, Line line) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    std::lock_guard<std::mutex> guard(p.lock);
    PlatSerialDevice& d = *p.device;
    if (mode == kLineQuery) return (line == Line::kDtr ? d.dtr() : d.rts()) ? 1 : 0;
    if (mode == kLineOff || mode == kLineOn) {
        if (line == Line::kDtr) {
            d.set_dtr(mode == kLineOn);
        } else {
            d.set_rts(mode == kLineOn);
        }
    }
    return mode == kLineOn ? 1 : 0;
}

std::int16_t modem_status_bit(std::int16_t port, std::uint8_t bit) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    return static_cast<std::int16_t>(p.device->modem_status() & bit);
}

}  // namespace

std::int16_t com_dtr(std::int16_t port, std::int16_t mode) {
    return modem_line(port, mode, Line::kDtr);
}

std::int16_t com_rts(std::int16_t port, std::int16_t mode) {
    return modem_line(port, mode, Line::kRts);
}

std::int16_t com_break_on(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    p.device->set_break(true);
    return 0;
}

std::int16_t com_break_off(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    p.device->set_break(false);
    return 0;
}

std::int16_t com_send_break(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    Stopwatch sw;
    stopwatch_start(sw);
    p.device->set_break(true);
    while (stopwatch_read(sw) < kBreakTicks) {
        plat_sleep_ticks(sw.start_tick, kBreakTicks);
    }
    p.device->set_break(false);
    return 0;
}

// The transmitter always takes a byte: the device's write returns once it is handed on.
std::int16_t com_tx_ready(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open || p.device->is_gone()) return 0;
    return kLsrTxEmpty;
}

// A byte that the device holds and the handler has not yet been given.
std::int16_t com_rx_ready(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return 0;
    return p.device->rx_pending() ? kLsrDataReady : 0;
}

// The host's devices have no loopback mode.
std::int16_t com_loopback(std::int16_t) {
    return 0;
}

std::int16_t com_cts(std::int16_t port) {
    return modem_status_bit(port, kPlatCts);
}
std::int16_t com_dsr(std::int16_t port) {
    return modem_status_bit(port, kPlatDsr);
}
std::int16_t com_ri(std::int16_t port) {
    return modem_status_bit(port, kPlatRi);
}
std::int16_t com_dcd(std::int16_t port) {
    return modem_status_bit(port, kPlatDcd);
}

std::int16_t com_overrun(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return 0;
    return p.device->take_overrun() ? kLsrOverrun : 0;
}

// There are no BIOS serial services on this host.
std::int16_t com_bios_status(std::int16_t) {
    return 0;
}
