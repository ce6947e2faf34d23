// SPDX-License-Identifier: Apache-2.0
// The receive side: the handler that every received byte passes through, the ring buffer,
// flow control towards the peer, and the readers that take bytes out with a wait.
//
// The handler runs on the device's delivery context and the readers in the foreground; both
// hold the port's lock while they touch the ring indices and the flags. XON and XOFF are
// written to the device after the lock is released (a scripted peer may answer inside the
// write, and its answer comes back through the handler), so the actions are queued under the
// lock and written in the order they were decided, by whichever thread gets there first.
#include <new>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/line_trace.h"
#include "platform/serial_device.h"
#include "serial/com.h"
#include "serial/stopwatch.h"

std::atomic<std::uint16_t> com_last_rx_byte{0};

namespace {

// The byte in front of which XON and XOFF count as data in mode 4.
constexpr std::uint8_t kComDataEscape = 0x17;

// XON and XOFF waiting to be written, in the order the handler and the take step decided
// them. Each hold needs the ring to fill past the high mark and each release to drain below
// the low mark, so more than two never wait at once; the bound only guards the array.
constexpr int kPeerQueueSize = 8;

struct PeerWriter {
    std::uint8_t queue[kPeerQueueSize] = {};  // under the port's lock
    int count = 0;                            // under the port's lock
    std::atomic<bool> pending{false};
    std::atomic<bool> active{false};
};

PeerWriter peer_writers[kComPortCount];
PlatEvent rx_events[kComPortCount];

int index_of(const PortBlock& p) {
    return static_cast<int>(&p - com_ports);
}

std::uint16_t fill_of(const PortBlock& p) {
    if (p.rx_tail <= p.rx_head) return static_cast<std::uint16_t>(p.rx_head - p.rx_tail);
    return static_cast<std::uint16_t>(p.rx_size - p.rx_tail + p.rx_head);
}

// With the port's lock held: queue XON or XOFF for the peer.
void queue_flow_char(PortBlock& p, std::uint8_t ch) {
    PeerWriter& w = peer_writers[index_of(p)];
    if (w.count < kPeerQueueSize) w.queue[w.count++] = ch;
}

// Without the port's lock: writes the queued characters. A call made while another write is
// under way (on another thread, or further up this thread's stack) leaves its characters to
// that writer, which looks at the queue again before it stops.
void write_flow_chars(PortBlock& p) {
    PeerWriter& w = peer_writers[index_of(p)];
    w.pending.store(true);
    while (!w.active.exchange(true)) {
        while (w.pending.exchange(false)) {
            for (;;) {
                std::uint8_t ch;
                {
                    std::lock_guard<std::mutex> guard(p.lock);
                    if (w.count == 0) break;
                    ch = w.queue[0];
                    for (int i = 1; i < w.count; ++i) w.queue[i - 1] = w.queue[i];
                    --w.count;
                }
                // Traced before the write, as every sent byte is, so that the trace keeps the
                // order of the line. A failed write loses the character, as a cut line would.
                if (p.device) {
                    plat_trace_bytes(PlatTraceDirection::kSent, &ch, 1);
                    p.device->write(&ch, 1);
                }
            }
        }
        w.active.store(false);
        if (!w.pending.load()) break;
    }
}

// The flow-control characters of the mode, with the lock held: true when the byte was one
// that ends its handling. Sets `held_changed` when tx_held changed.
bool take_flow_char(PortBlock& p, std::uint8_t byte, bool& held_changed) {
    std::uint8_t before = p.tx_held;
    bool consumed = false;
    switch (p.flow_mode) {
        case kComFlowXonXoff:
            if (byte == kComXon) p.tx_held = 0;
            if (byte == kComXoff) p.tx_held = 1;
            consumed = byte == kComXon || byte == kComXoff;
            break;
        case kComFlowXonXoffAnyByte:
            if (p.tx_held) {
                p.tx_held = 0;
                consumed = true;
            } else if (byte == kComXoff) {
                p.tx_held = 1;
                consumed = true;
            }
            break;
        case kComFlowCtsAndXonXoff:
            if ((byte == kComXon || byte == kComXoff) &&
                com_last_rx_byte.load(std::memory_order_relaxed) != kComDataEscape) {
                p.tx_held = byte == kComXoff ? 1 : 0;
                consumed = true;
            }
            break;
        default:
            break;
    }
    held_changed = p.tx_held != before;
    return consumed;
}

// Stores the byte in the ring when it has room and holds the peer back once the fill passes
// the high mark, with the lock held. Returns true when XOFF was queued.
bool store_and_throttle(PortBlock& p, std::uint8_t byte, bool& stored) {
    com_last_rx_byte.store(byte, std::memory_order_relaxed);
    // Without a buffer (a failed resize) the byte is dropped before any index arithmetic.
    if (p.rx_buf == nullptr || p.rx_size == 0) return false;
    std::uint16_t next = static_cast<std::uint16_t>((p.rx_head + 1) % p.rx_size);
    if (next != p.rx_tail) {
        p.rx_buf[p.rx_head] = byte;
        p.rx_head = next;
        stored = true;
    }
    if (p.flow_mode == kComFlowNone) return false;
    std::uint16_t fill = fill_of(p);
    if (fill > p.rx_peak) p.rx_peak = fill;
    if (p.rx_throttled || fill <= p.rx_high) return false;
    p.rx_throttled = 1;
    if (p.flow_mode == kComFlowRtsCts) {
        // A modem line is set at once, under the lock, so that it and the foreground's
        // com_rts or release step cannot overtake each other.
        if (p.device) p.device->set_rts(false);
        return false;
    }
    queue_flow_char(p, kComXoff);
    return true;
}

void rx_handler(void* context, const std::uint8_t* data, std::size_t count) {
    com_rx_interrupt(*static_cast<PortBlock*>(context), data, count);
}

// Takes one byte out of a non-empty ring, with the lock held (com_take_byte). Returns true in
// `xon_queued` when the release queued an XON.
std::uint8_t take_byte_locked(PortBlock& p, bool& xon_queued) {
    std::uint8_t byte = p.rx_buf[p.rx_tail];
    p.rx_tail = static_cast<std::uint16_t>((p.rx_tail + 1) % p.rx_size);
    if (p.rx_throttled && fill_of(p) < p.rx_low) {
        if (p.flow_mode == kComFlowRtsCts) {
            if (p.device) p.device->set_rts(true);
        } else {
            queue_flow_char(p, kComXon);
            xon_queued = true;
        }
        p.rx_throttled = 0;
    }
    return byte;
}

bool ring_empty_locked(const PortBlock& p) {
    return p.rx_head == p.rx_tail;
}

}  // namespace

void com_rx_interrupt(PortBlock& p, const std::uint8_t* data, std::size_t count) {
    bool wake = count == 0;  // the device has gone: whoever waits must look
    bool xoff_queued = false;
    plat_trace_bytes(PlatTraceDirection::kReceived, data, count);
    {
        std::lock_guard<std::mutex> guard(p.lock);
        for (std::size_t i = 0; i < count; ++i) {
            bool held_changed = false;
            if (take_flow_char(p, data[i], held_changed)) {
                wake = wake || held_changed;
            } else {
                bool stored = false;
                xoff_queued = store_and_throttle(p, data[i], stored) || xoff_queued;
                wake = wake || stored;
            }
        }
    }
    // One wake-up for the whole burst: the waiter takes what it needs from the ring.
    if (wake && p.rx_event) p.rx_event->signal();
    if (xoff_queued) write_flow_chars(p);
}

bool com_start_reception(std::int16_t port) {
    if (!com_valid_port(port)) return false;
    PortBlock& p = com_ports[port];
    p.rx_event = &rx_events[port];
    PeerWriter& w = peer_writers[port];
    {
        std::lock_guard<std::mutex> guard(p.lock);
        w.count = 0;
    }
    return p.device && p.device->start_reception(rx_handler, &p) == kPlatSerialOk;
}

PlatWakeSources com_rx_wake(std::int16_t port) {
    if (!com_valid_port(port)) return {};
    PortBlock& p = com_ports[port];
    if (!p.is_open || p.rx_event == nullptr) return {};
    return {
        .event = p.rx_event, .event_seen = p.rx_event->count(), .line = p.device->reception_wake()};
}

void com_stop_reception(std::int16_t port) {
    if (!com_valid_port(port)) return;
    PortBlock& p = com_ports[port];
    if (p.device) p.device->stop_reception();
}

std::int16_t com_flush_rx(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    std::lock_guard<std::mutex> guard(p.lock);
    p.rx_head = 0;
    p.rx_tail = 0;
    return 0;
}

std::int16_t com_get_byte(std::int16_t port, std::uint8_t& byte, std::uint16_t wait) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    std::unique_lock<std::mutex> guard(p.lock);
    if (ring_empty_locked(p)) {
        Stopwatch sw;
        stopwatch_start(sw);
        // The waiting thread reads the device itself where the device allows it, so that a
        // byte does not have to pass through the receiver thread first.
        PlatWakeSources wake{.event = p.rx_event, .line = p.device->reception_wake()};
        for (;;) {
            wake.event_seen = p.rx_event->count();
            if (!ring_empty_locked(p)) break;
            // A device that has gone away brings nothing more: the wait ends at once, as on
            // a port that can no longer be used.
            if (p.device->is_gone()) {
                byte = 0;
                return kComNotOpen;
            }
            if (sw.ticks >= wait) {
                byte = 0;
                return 0;
            }
            guard.unlock();
            plat_wait(wake, sw.start_tick, wait);
            stopwatch_read(sw);
            guard.lock();
        }
    }
    bool xon_queued = false;
    byte = take_byte_locked(p, xon_queued);
    guard.unlock();
    if (xon_queued) write_flow_chars(p);
    return 1;
}

std::int16_t com_read(std::int16_t port, std::uint8_t* buffer, std::uint16_t count) {
    if (!com_valid_port(port) || (buffer == nullptr && count > 0)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    std::uint16_t i = 0;
    while (i < count && com_get_byte(port, buffer[i], p.rx_timeout) == 1) ++i;
    return static_cast<std::int16_t>(i);
}

std::int16_t com_read_until(std::int16_t port, std::uint8_t* buffer, std::int16_t max,
                            std::uint8_t terminator) {
    if (!com_valid_port(port) || buffer == nullptr) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    std::int16_t i = 0;
    while (i < max) {
        std::uint8_t byte = 0;
        if (com_get_byte(port, byte, p.rx_timeout) != 1) break;
        buffer[i] = byte;
        if (byte == terminator) return static_cast<std::int16_t>(i + 1);
        ++i;
    }
    buffer[i] = terminator;
    return i;
}

std::int16_t com_read_byte(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    std::uint8_t byte = 0;
    return com_get_byte(port, byte, p.rx_timeout) > 0 ? byte : kComNoByte;
}

std::int16_t com_peek(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    std::lock_guard<std::mutex> guard(p.lock);
    if (ring_empty_locked(p)) return kComNoByte;
    return p.rx_buf[p.rx_tail];
}

std::int16_t com_rx_count(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return 0;
    std::lock_guard<std::mutex> guard(p.lock);
    return static_cast<std::int16_t>(fill_of(p));
}

std::int16_t com_rx_empty(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    std::lock_guard<std::mutex> guard(p.lock);
    if (!ring_empty_locked(p)) return 0;
    // Nothing more can come from a device that has gone away.
    return p.device->is_gone() ? kComNotOpen : 1;
}

std::int16_t com_set_rx_size(std::int16_t port, std::uint16_t size) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    std::lock_guard<std::mutex> guard(p.lock);
    std::uint16_t fill = p.rx_size ? fill_of(p) : 0;
    if (size < p.rx_size) fill = 0;  // a smaller ring drops what it held
    std::uint8_t* grown = size ? new (std::nothrow) std::uint8_t[size] : nullptr;
    if (grown) {
        // The content moves to the front of the new ring in the order it was received, so a
        // ring that wrapped round its old end comes out right.
        for (std::uint16_t i = 0; i < fill; ++i) {
            grown[i] = p.rx_buf[(p.rx_tail + i) % p.rx_size];
        }
    }
    delete[] p.rx_buf;
    p.rx_buf = grown;
    p.rx_size = grown ? size : 0;
    p.rx_tail = 0;
    p.rx_head = grown ? fill : 0;
    p.rx_high = static_cast<std::uint16_t>(std::uint32_t{p.rx_size} * 3 / 4);
    p.rx_low = static_cast<std::uint16_t>(p.rx_size / 4);
    return grown ? 0 : kComNoMemory;
}

std::int16_t com_set_rx_timeout(std::int16_t port, std::uint16_t ticks) {
    constexpr std::uint16_t kMaxRxTimeout = 10800;  // ten minutes of 18 ticks a second
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    if (ticks > kMaxRxTimeout) return kComBadParameter;
    std::uint16_t previous = p.rx_timeout;
    p.rx_timeout = ticks;
    return static_cast<std::int16_t>(previous);
}
