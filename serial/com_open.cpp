// SPDX-License-Identifier: Apache-2.0
// Opening and closing a port. Open keeps the PC driver's order: parse the name, test the
// device, save its settings, check that it takes and reads back 19200 baud, put the line back,
// build the ring and start reception. What programmed interrupt vectors and the interrupt
// controllers has no counterpart here; the fields it set keep their meaning.
#include <cstring>
#include <new>

#include "platform/serial_device.h"
#include "serial/com.h"

namespace {

constexpr int kNameCopyLength = 10;
constexpr int kStoredNameLength = 7;
constexpr int kHighestComName = 68;  // COM5 to COM68 are names of ports this driver does not serve

constexpr std::uint16_t kOpenRxTimeout = 18;
constexpr std::uint16_t kOpenRxSize = 4096;
constexpr std::int32_t kPresenceBaud = 19200;
// Saved settings below these cannot be a working line; such a port gets the default line.
constexpr std::int32_t kLowestSavedBaud = 50;
constexpr std::int16_t kLowestSavedDataBits = 7;

// The vectors of IRQ4 and IRQ3, and the base address that puts some machines' COM3 on IRQ3.
constexpr std::uint16_t kVectorIrq4 = 0x0C;
constexpr std::uint16_t kVectorIrq3 = 0x0B;
constexpr std::uint16_t kCom3OnIrq3Base = 0x3220;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The port index of a name: its first ten characters upper-cased, "COM" and a one- or
// two-digit number; -2 for a name that is no COM name of a usable number, -7 for COM5 to
// COM68.
int port_index_of(const char* name, char (&copy)[kNameCopyLength + 1]) {
    std::memset(copy, 0, sizeof copy);
    for (int i = 0; i < kNameCopyLength && name[i] != '\0'; ++i) copy[i] = upper(name[i]);
    if (std::strncmp(copy, "COM", 3) != 0) return kComNoPort;
    // The characters count as signed 8-bit codes.
    int n = static_cast<std::int8_t>(copy[3]) - '1';
    if (copy[4] >= '0' && copy[4] <= '9') n = (n + 1) * 10 + copy[4] - '1';
    if (n < 0 || n >= kHighestComName) return kComNoPort;
    if (n >= kComPortCount) return kComNotServed;
    return n;
}

std::uint16_t default_vector(int n, std::uint16_t io_base) {
    switch (n) {
        case 0:
            return kVectorIrq4;
        case 2:
            return io_base == kCom3OnIrq3Base ? kVectorIrq3 : kVectorIrq4;
        default:
            return kVectorIrq3;
    }
}

// Gives the device back and leaves the block closed.
void abandon_open(PortBlock& p) {
    p.is_open = 0;
    plat_serial_close(p.device);
    p.device = nullptr;
}

void save_settings(std::int16_t n, PortBlock& p) {
    char parity = 'N';
    com_get_line(n, &p.saved_baud, &p.saved_data_bits, &parity, &p.saved_stop_bits);
    p.saved_parity = parity;
    p.saved_dtr = static_cast<std::uint8_t>(com_dtr(n, 2));
    p.saved_rts = static_cast<std::uint8_t>(com_rts(n, 2));
}

}  // namespace

std::int16_t com_open(const char* name, std::uint16_t vector) {
    if (name == nullptr) return kComBadParameter;
    char copy[kNameCopyLength + 1];
    int index = port_index_of(name, copy);
    if (index < 0) return static_cast<std::int16_t>(index);
    std::int16_t n = static_cast<std::int16_t>(index);
    PortBlock& p = com_ports[n];
    if (p.is_open) return kComAlreadyOpen;

    std::memset(p.name, 0, sizeof p.name);
    std::memcpy(p.name, copy, kStoredNameLength);
    p.rx_timeout = kOpenRxTimeout;
    p.flow_mode = kComFlowNone;
    p.tx_held = 0;
    p.rx_throttled = 0;
    p.io_base = com_port_base(n);

    // The device's own presence test: it exists, is a terminal and is not in use.
    p.device = plat_serial_open(n);
    if (p.device == nullptr) return kComNoPort;
    p.is_open = 1;
    save_settings(n, p);

    std::int32_t baud = 0;
    com_set_line(n, kPresenceBaud, 8, 'N', 1);
    com_get_line(n, &baud, nullptr, nullptr, nullptr);
    if (baud != kPresenceBaud) {
        abandon_open(p);
        return kComNoPort;
    }
    if (p.saved_baud < kLowestSavedBaud || p.saved_data_bits < kLowestSavedDataBits) {
        com_set_default_line(n);
    } else {
        com_set_line(n, p.saved_baud, p.saved_data_bits, static_cast<char>(p.saved_parity),
                     p.saved_stop_bits);
    }

    p.rx_size = kOpenRxSize;
    p.rx_high = static_cast<std::uint16_t>(p.rx_size * 4 / 5);
    p.rx_low = static_cast<std::uint16_t>(p.rx_size / 5);
    p.rx_peak = 0;
    p.rx_head = 0;
    p.rx_tail = 0;
    p.rx_buf = new (std::nothrow) std::uint8_t[p.rx_size];
    if (p.rx_buf == nullptr) {
        abandon_open(p);
        return kComNoMemory;
    }

    p.int_vector = vector ? vector : default_vector(n, p.io_base);
    p.old_vector = 0;
    if (!com_start_reception(n)) {
        delete[] p.rx_buf;
        p.rx_buf = nullptr;
        abandon_open(p);
        return kComNoPort;
    }
    com_flush_rx(n);
    p.priority_raised = 1;
    return n;
}

std::int16_t com_close(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    // Reception stops before the ring goes: no handler call runs or comes after this.
    com_stop_reception(port);
    {
        std::lock_guard<std::mutex> guard(p.lock);
        delete[] p.rx_buf;
        p.rx_buf = nullptr;
        p.is_open = 0;
    }
    plat_serial_close(p.device);
    p.device = nullptr;
    p.priority_raised = 0;
    return 0;
}

std::int16_t com_mouse_conflict(const char* name, std::int16_t) {
    if (name == nullptr) return kComBadParameter;
    if (upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M') return kComNoPort;
    // No mouse driver shares the host's serial lines.
    return 0;
}
