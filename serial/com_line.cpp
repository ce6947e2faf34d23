// SPDX-License-Identifier: Apache-2.0
// Line format and the settings saved at open. The divisor arithmetic of the PC's UART stays
// here: the device is asked for the divisor of 115200 baud, and the baud rate read back is
// 115200 divided by the divisor the device reports.
#include "platform/serial_device.h"
#include "serial/com.h"

namespace {

constexpr std::int32_t kComDefaultBaud = 2400;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::int16_t com_set_line(std::int16_t port, std::int32_t baud, std::int16_t data_bits, char parity,
                          std::int16_t stop_bits) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    if (baud < 0 || baud > kPlatDivisorClockBaud) return kComBadParameter;
    if (data_bits < 5 || data_bits > 8) return kComBadParameter;
    if (stop_bits != 1 && stop_bits != 2) return kComBadParameter;
    char letter = upper(parity);
    if (letter != 'N' && letter != 'O' && letter != 'E') return kComBadParameter;

    PlatLineFormat format;
    // Only the low 16 bits of the quotient reach the divisor latch (baud 1 gives 0xC200).
    format.divisor = baud ? static_cast<std::uint16_t>(kPlatDivisorClockBaud / baud) : 0;
    format.data_bits = static_cast<std::uint8_t>(data_bits);
    format.parity = letter;
    format.stop_bits = static_cast<std::uint8_t>(stop_bits);
    // A device that cannot run this rate or format refuses it and keeps what it had.
    if (p.device->set_format(format) != kPlatSerialOk) return kComBadParameter;
    // Writing the line control register ends a break in progress.
    p.device->set_break(false);
    com_flush_rx(port);  // bytes received under the old settings are dropped
    return 0;
}

std::int16_t com_get_line(std::int16_t port, std::int32_t* baud, std::int16_t* data_bits,
                          char* parity, std::int16_t* stop_bits) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    PlatLineFormat format;
    p.device->get_format(&format);
    if (baud) *baud = format.divisor ? kPlatDivisorClockBaud / format.divisor : 0;
    if (data_bits) *data_bits = format.data_bits;
    if (parity) *parity = format.parity;
    if (stop_bits) *stop_bits = format.stop_bits;
    return 0;
}

std::int16_t com_set_default_line(std::int16_t port) {
    return com_set_line(port, kComDefaultBaud, 8, 'N', 1);
}

std::int16_t com_restore_line(std::int16_t port) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    std::int16_t line = com_set_line(port, p.saved_baud, p.saved_data_bits,
                                     static_cast<char>(p.saved_parity), p.saved_stop_bits);
    std::int16_t dtr = com_dtr(port, p.saved_dtr);
    std::int16_t rts = com_rts(port, p.saved_rts);
    return static_cast<std::int16_t>(line | dtr | rts);
}

std::int16_t com_set_flow(std::int16_t port, std::int16_t mode) {
    if (!com_valid_port(port)) return kComBadParameter;
    PortBlock& p = com_ports[port];
    if (!p.is_open) return kComNotOpen;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        p.flow_mode = static_cast<std::uint8_t>(mode & 0xFF);
    }
    if (mode == kComFlowRtsCts) com_rts(port, 1);
    return 0;
}
