// The serial port driver: open and close a COM port, receive through a ring buffer with flow
// control, send under flow control, set and read the line and the modem lines.
//
// Every operation on a port takes the port index (0 to 3) that com_open returned and gives a
// signed 16-bit result: 0, a count or a value on success; a negative driver result on
// failure (see port_table.h: -1 already open, -2 no usable port, -3 no memory, -4 not open,
// -5 parameter out of range, -7 port number not served).
//
// Thread rules: the operations are called from one foreground thread. Received bytes arrive on
// the device's delivery context and are handed to the ring under the port's lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "serial/port_table.h"

// XON and XOFF, the in-band flow-control characters.
constexpr std::uint8_t kComXon = 0x11;
constexpr std::uint8_t kComXoff = 0x13;

// Flow-control modes.
constexpr std::uint8_t kComFlowNone = 0;
constexpr std::uint8_t kComFlowXonXoff = 1;
constexpr std::uint8_t kComFlowXonXoffAnyByte = 2;
constexpr std::uint8_t kComFlowRtsCts = 3;
constexpr std::uint8_t kComFlowCtsAndXonXoff = 4;

// ---- open and close ----
// Returns the port index 0 to 3, or -1, -2, -3, -7.
std::int16_t com_open(const char* name, std::uint16_t vector);
// Returns 0, or -4.
std::int16_t com_close(std::int16_t port);
// 2 when a serial mouse uses the port's interrupt line, 0 when not or unknown, -2 for a name
// that is not a COM name.
std::int16_t com_mouse_conflict(const char* name, std::int16_t irq);

// ---- receiving ----
std::int16_t com_flush_rx(std::int16_t port);
// 1 and the byte; 0 and the byte set to 0 after `wait` ticks; -4.
std::int16_t com_get_byte(std::int16_t port, std::uint8_t& byte, std::uint16_t wait);
std::int16_t com_read(std::int16_t port, std::uint8_t* buffer, std::uint16_t count);
// `buffer` must hold `max` + 1 bytes.
std::int16_t com_read_until(std::int16_t port, std::uint8_t* buffer, std::int16_t max,
                            std::uint8_t terminator);
std::int16_t com_read_byte(std::int16_t port);
std::int16_t com_peek(std::int16_t port);
std::int16_t com_rx_count(std::int16_t port);
std::int16_t com_rx_empty(std::int16_t port);
std::int16_t com_set_rx_size(std::int16_t port, std::uint16_t size);
std::int16_t com_set_rx_timeout(std::int16_t port, std::uint16_t ticks);
// What wakes a thread that sleeps until received bytes come, for a caller above the driver
// (the reply wait of a transaction): the port's receive event, signalled when bytes have been
// stored, when a received XON or XOFF changed the send hold and when the device has gone, with
// its count read now; and, where the device allows it, the device itself, read on the waiting
// thread. Call it, then look at the ring (com_rx_empty), then plat_wait on what it gave, so
// that nothing that comes in between is missed. Empty for a port that is not open or an index
// outside 0 to 3.
PlatWakeSources com_rx_wake(std::int16_t port);

// ---- sending ----
std::int16_t com_put_byte(std::int16_t port, std::uint8_t byte);
std::int16_t com_put_string(std::int16_t port, const char* text);
std::int16_t com_write(std::int16_t port, const std::uint8_t* data, std::uint16_t count);
std::int16_t com_printf(std::int16_t port, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- line parameters ----
std::int16_t com_set_line(std::int16_t port, std::int32_t baud, std::int16_t data_bits, char parity,
                          std::int16_t stop_bits);
// Each out-reference may be null.
std::int16_t com_get_line(std::int16_t port, std::int32_t* baud, std::int16_t* data_bits,
                          char* parity, std::int16_t* stop_bits);
std::int16_t com_set_default_line(std::int16_t port);
std::int16_t com_restore_line(std::int16_t port);
std::int16_t com_set_flow(std::int16_t port, std::int16_t mode);

// ---- modem lines, break and status ----
// mode 0 off, 1 on, 2 query.
std::int16_t com_dtr(std::int16_t port, std::int16_t mode);
std::int16_t com_rts(std::int16_t port, std::int16_t mode);
std::int16_t com_break_on(std::int16_t port);
std::int16_t com_break_off(std::int16_t port);
std::int16_t com_send_break(std::int16_t port);
std::int16_t com_tx_ready(std::int16_t port);
std::int16_t com_rx_ready(std::int16_t port);
std::int16_t com_loopback(std::int16_t port);
std::int16_t com_cts(std::int16_t port);
std::int16_t com_dsr(std::int16_t port);
std::int16_t com_ri(std::int16_t port);
std::int16_t com_dcd(std::int16_t port);
// Non-zero (0x02) when a receive overrun happened since the last call: the line status
// register's overrun bit.
std::int16_t com_overrun(std::int16_t port);
std::int16_t com_bios_status(std::int16_t n);

// ---- driver internals, shared by the driver's own files ----
// The most recent byte that reached the store step of the receive handler, on any port.
extern std::atomic<std::uint16_t> com_last_rx_byte;

// The receive handler of a port: flow-control characters, store, throttle, for each byte of a
// burst, then one wake-up of a waiting thread. Runs on the device's delivery context (or on
// the waiting thread itself). A burst of 0 bytes tells that the device has gone.
void com_rx_interrupt(PortBlock& port, const std::uint8_t* data, std::size_t count);

// Starts delivery of received bytes to com_rx_interrupt; false when the device cannot.
bool com_start_reception(std::int16_t port);
// Stops it; returns once no handler call is running or can come.
void com_stop_reception(std::int16_t port);
