// SPDX-License-Identifier: Apache-2.0
// The send side: one byte at a time, under the port's flow-control mode. A wait that the
// receive handler can end (XON) sleeps on the port's receive event; a wait for CTS, which the
// device cannot signal, looks again once a tick.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/line_trace.h"
#include "platform/serial_device.h"
#include "serial/com.h"
#include "serial/stopwatch.h"

namespace {

// A 30-second wait ends once its Stopwatch shows more than 30 seconds (558 ticks).
constexpr std::uint16_t kSendWaitSeconds = 30;
constexpr std::uint16_t kSendWaitTicks = (kSendWaitSeconds + 1) * kStopwatchTicksPerSecond;

// The shared buffer of formatted sending: 255 characters and the terminating zero.
char format_buffer[256];

bool cts_on(PortBlock& p) {
    return (p.device->modem_status() & kPlatCts) != 0;
}

bool held(PortBlock& p) {
    std::lock_guard<std::mutex> guard(p.lock);
    return p.tx_held != 0;
}

// How often a wait on the receive event looks whether the device has gone away, which no
// received byte will ever tell.
constexpr std::uint16_t kGoneCheckTicks = kStopwatchTicksPerSecond;

void wait_for_cts(PortBlock& p) {
    Stopwatch sw;
    stopwatch_start(sw);
    while (!cts_on(p)) {
        if (sw.seconds > kSendWaitSeconds || p.device->is_gone()) return;
        // The device gives no signal when CTS changes: look again at the next tick.
        plat_sleep_ticks(plat_ticks(), 1);
        stopwatch_read(sw);
    }
}

void wait_for_xon(PortBlock& p) {
    Stopwatch sw;
    stopwatch_start(sw);
    for (;;) {
        std::uint32_t seen = p.rx_event->count();
        if (!held(p)) return;
        if (sw.seconds > kSendWaitSeconds || p.device->is_gone()) {
            std::lock_guard<std::mutex> guard(p.lock);
            p.tx_held = 0;  // no XON came: give up holding and send
            return;
        }
        std::uint16_t left = static_cast<std::uint16_t>(kSendWaitTicks - sw.ticks);
        // The XON may come through the device read on this thread as well.
        PlatWakeSources wake{
            .event = p.rx_event, .event_seen = seen, .line = p.device->reception_wake()};
        plat_wait(wake, plat_ticks(), std::min(left, kGoneCheckTicks));
        stopwatch_read(sw);
    }
}

// Bytes sent together while a flow-control mode is set: the size of a 16550's transmit FIFO.
constexpr std::uint16_t kFlowPiece = 16;

std::uint8_t flow_mode_of(PortBlock& p) {
    std::lock_guard<std::mutex> guard(p.lock);
    return p.flow_mode;
}

// Waits as the port's flow-control mode asks, then hands `count` bytes to the device in one
// write: 0, or -4 when the device failed or has gone away (the bytes are lost, as on a cut
// line, and the caller hears of it at once).
std::int16_t send_when_allowed(PortBlock& p, const std::uint8_t* data, std::size_t count) {
    std::uint8_t mode = flow_mode_of(p);
    // A device that has gone away takes no byte: no wait for its lines can help.
    if (p.device->is_gone()) return kComNotOpen;
    bool skip_xon_wait = false;
    if ((mode == kComFlowRtsCts || mode == kComFlowCtsAndXonXoff) && !cts_on(p)) {
        wait_for_cts(p);
        skip_xon_wait = true;  // in mode 4 the CTS wait replaces the XON wait
    }
    bool xon_mode =
        mode == kComFlowXonXoff || mode == kComFlowXonXoffAnyByte || mode == kComFlowCtsAndXonXoff;
    if (xon_mode && !skip_xon_wait && held(p)) wait_for_xon(p);
    if (p.device->is_gone()) return kComNotOpen;
    // Traced before the write: the control may answer before the write returns, and the
    // receiving thread traces that answer at once, so the trace keeps the order of the line.
    plat_trace_bytes(PlatTraceDirection::kSent, data, count);
    // The device returns once the bytes are handed to the line.
    return p.device->write(data, count) == kPlatSerialOk ? 0 : kComNotOpen;
}

}  // namespace

std::int16_t com_put_byte(std::int16_t port, std::uint8_t byte) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    return send_when_allowed(p, &byte, 1);
}

std::int16_t com_put_string(std::int16_t port, const char* text) {
    if (text == nullptr) return kComBadParameter;
    std::int16_t sent = 0;
    for (const char* c = text; *c != '\0' && sent < INT16_MAX; ++c) {
        if (com_put_byte(port, static_cast<std::uint8_t>(*c)) != 0) break;
        ++sent;
    }
    return sent;
}

std::int16_t com_write(std::int16_t port, const std::uint8_t* data, std::uint16_t count) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    if (count > 0 && data == nullptr) return kComBadParameter;
    // Without flow control the bytes go to the device at once, in one write. With it, they go
    // in pieces no larger than a UART's transmit FIFO, each only once the mode allows it, so
    // that the peer's hold stops the sending within a few characters.
    std::uint16_t piece = flow_mode_of(p) == kComFlowNone ? count : kFlowPiece;
    std::uint16_t sent = 0;
    while (sent < count) {
        std::uint16_t n = std::min<std::uint16_t>(piece, static_cast<std::uint16_t>(count - sent));
        if (send_when_allowed(p, data + sent, n) != 0) break;
        sent = static_cast<std::uint16_t>(sent + n);
    }
    return static_cast<std::int16_t>(sent);
}

std::int16_t com_printf(std::int16_t port, const char* format, ...) {
    if (format == nullptr) return kComBadParameter;
    va_list args;
    va_start(args, format);
    // A longer text is cut to the buffer rather than written past it.
    int length = std::vsnprintf(format_buffer, sizeof format_buffer, format, args);
    va_end(args);
    if (length < 0) return 0;
    return com_put_string(port, format_buffer);
}
