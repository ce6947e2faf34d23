// SPDX-License-Identifier: Apache-2.0
// The driver's port table: one PortBlock per COM port, the driver's result codes and the
// lookup of a port's base address.
#pragma once

#include <cstdint>
#include <mutex>

class PlatSerialDevice;
class PlatEvent;

constexpr int kComPortCount = 4;

// Driver results (negative on failure), each with one meaning. No operation returns -6.
constexpr std::int16_t kComAlreadyOpen = -1;   // com_open: the port is open already
constexpr std::int16_t kComNoPort = -2;        // no usable port of that name
constexpr std::int16_t kComNoMemory = -3;      // the receive ring could not be had
constexpr std::int16_t kComNotOpen = -4;       // the port is not open
constexpr std::int16_t kComBadParameter = -5;  // a parameter (the port index too) out of range
constexpr std::int16_t kComNotServed = -7;     // a COM name of 5 to 68: not served here
constexpr std::int16_t kComNoByte = -8;        // com_read_byte, com_peek: no byte came

// The base addresses a port has when the port table reports none.
constexpr std::uint16_t kComDefaultBase[kComPortCount] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

struct PortBlock {
    std::uint16_t io_base = 0;
    std::uint16_t int_vector = 0;
    std::uint32_t old_vector = 0;  // no interrupt vectors on this host; kept for its meaning
    std::uint8_t* rx_buf = nullptr;
    std::uint16_t rx_size = 0;
    std::uint16_t rx_tail = 0;  // written only by the foreground
    std::uint16_t rx_head = 0;  // written only by the receive handler
    std::uint16_t rx_low = 0;
    std::uint16_t rx_high = 0;
    std::uint16_t rx_peak = 0;
    std::uint8_t is_open = 0;
    std::uint8_t flow_mode = 0;
    std::uint8_t tx_held = 0;
    std::uint8_t rx_throttled = 0;
    std::uint8_t priority_raised = 0;
    std::uint16_t rx_timeout = 0;
    std::int32_t saved_baud = 0;
    std::int16_t saved_data_bits = 0;
    std::int16_t saved_parity = 0;
    std::int16_t saved_stop_bits = 0;
    std::uint8_t saved_dtr = 0;
    std::uint8_t saved_rts = 0;
    char name[8] = {};

    // Host side. `lock` stands where the DOS driver disabled interrupts: the receive handler
    // and the foreground hold it while they touch the ring indices, the flags or the modem
    // control lines together. `rx_event` is signalled for every byte stored and every
    // change of `tx_held`, so that waits sleep until their byte instead of polling.
    PlatSerialDevice* device = nullptr;
    PlatEvent* rx_event = nullptr;
    std::mutex lock;
};

// The port table, indexed by port index 0 to 3 (COM1 to COM4).
extern PortBlock com_ports[kComPortCount];

// True for a port index the table has (0 to 3): every operation checks it before it looks at
// the table and gives the parameter result (-5) for any other index.
inline bool com_valid_port(int port) {
    return port >= 0 && port < kComPortCount;
}

// The base address of port `index`: the port table's word when it is not 0, else the fixed
// default of the index.
std::uint16_t com_port_base(int index);
