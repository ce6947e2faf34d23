// SPDX-License-Identifier: Apache-2.0
// Opening and closing the connection: the port, the modem lines, the timing values and
// the line format, with the control's baud rate found by knocking at each rate in turn.
#include <algorithm>

#include "link/errors.h"
#include "link/link.h"
#include "serial/com.h"

namespace {

constexpr std::int32_t kBaudRates[] = {9600, 19200, 38400, 57600, 115200, 4800,
                                       2400, 1200,  600,   300,   150,    110};
constexpr std::uint16_t kProbeTicks = 2;
constexpr std::int16_t kDataBits = 8;
constexpr std::int16_t kStopBits = 1;

// Default timing values of link_open.
constexpr std::uint16_t kRetryPauseMs = 1000;
constexpr std::uint16_t kAckTicks = 54;
constexpr std::uint16_t kBlockLimitTicks = 180;
constexpr std::uint16_t kCharTicks = 18;

constexpr std::uint32_t kTicksPerSecond = 18;
constexpr std::uint32_t kMsPerSecond = 1000;
constexpr std::uint32_t kMax16 = 0xFFFF;

// Interrupt vector of an IRQ line: 0 keeps the driver's default.
std::uint16_t vector_of_irq(std::int16_t irq) {
    if (irq == 0) return 0;
    return static_cast<std::uint16_t>(irq < 8 ? irq + 0x08 : irq + 0x68);
}

// A product that does not fit 16 bits is held at the largest value, not wrapped round into
// a short time.
std::uint16_t held_product(std::uint16_t seconds, std::uint32_t factor) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(seconds * factor, kMax16));
}

// Opens the port and makes it current: 0 or 14. A port that is already open is the one in
// use and stays current.
std::uint16_t open_port(const char* port_name, std::uint16_t vector) {
    std::int16_t port = com_open(port_name, vector);
    if (port >= 0) {
        link_current_port = port;
    } else if (port != kComAlreadyOpen) {
        return kLinkCannotActivate;
    }
    return kLinkOk;
}

bool set_line(std::int32_t baud, char parity) {
    return com_set_line(link_current_port, baud, kDataBits, parity, kStopBits) == 0;
}

void raise_modem_lines() {
    com_dtr(link_current_port, 1);
    com_rts(link_current_port, 1);
}

// True when the control answers an ENQ at the rate the line is set to.
bool probe() {
    com_put_byte(link_current_port, kLinkEnq);
    std::uint8_t character = 0;
    return link_get_char(link_current_port, character, kProbeTicks) == 2 && character == kLinkReady;
}

}  // namespace

std::uint16_t link_open(const char* port_name, std::int16_t irq, std::int32_t& baud, char parity) {
    std::uint16_t vector = vector_of_irq(irq);
    link_params.retry_pause_ms = kRetryPauseMs;
    link_params.ack_timeout = kAckTicks;
    link_params.block_time_limit = kBlockLimitTicks;
    link_params.char_timeout = kCharTicks;
    link_params.conflict_mode = 0;

    std::uint16_t result = open_port(port_name, vector);
    if (result != kLinkOk) return result;
    raise_modem_lines();

    if (baud != 0) {
        if (set_line(baud, parity)) return kLinkOk;
        link_close();
        return kLinkBadParameters;
    }
    for (std::int32_t rate : kBaudRates) {
        baud = rate;
        // Setting the line also empties the receive ring of what came at the last rate.
        if (!set_line(rate, parity)) {
            link_close();
            return kLinkBadParameters;
        }
        if (probe()) return kLinkOk;
    }
    baud = 0;
    link_close();
    return kLinkNoResponse;
}

std::uint16_t link_open_timed(const char* port_name, std::int32_t baud, char parity,
                              std::uint16_t conflict_mode, std::uint16_t char_wait_s,
                              std::uint16_t block_limit_s, std::uint16_t ack_wait_s,
                              std::uint16_t retry_pause_s) {
    link_params.conflict_mode = conflict_mode;
    link_params.char_timeout = held_product(char_wait_s, kTicksPerSecond);
    link_params.block_time_limit = held_product(block_limit_s, kTicksPerSecond);
    link_params.ack_timeout = held_product(ack_wait_s, kTicksPerSecond);
    link_params.retry_pause_ms = held_product(retry_pause_s, kMsPerSecond);

    std::uint16_t result = open_port(port_name, 0);
    if (result != kLinkOk) return result;
    if (!set_line(baud, parity)) {
        link_close();
        return kLinkBadParameters;
    }
    raise_modem_lines();
    return kLinkOk;
}

std::int16_t link_close() {
    com_restore_line(link_current_port);
    return com_close(link_current_port);
}

int link_dsr() {
    return com_dsr(link_current_port) > 0 ? 1 : 0;
}
