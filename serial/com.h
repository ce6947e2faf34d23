// SPDX-License-Identifier: Apache-2.0
// The serial port driver: open and close a COM port, receive through a ring buffer with flow
// control, send under flow control, set and read the line and the modem lines.
//
// Every operation on a port takes the port index (0 to 3) that com_open returned and gives a
// signed 16-bit result: 0, a count or a value on success; a negative driver result on
// failure (see port_table.h: -1 already open, -2 no usable port, -3 no memory, -4 not open,
// -5 parameter out of range, -7 port number not served, -8 no byte came). Each number has one
// meaning.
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

// Every operation below that takes a port index gives -5 (kComBadParameter) for an index
// outside 0 to 3; the Errors lines list the other results of failure.

// ---- open and close ----
// Opens the port named `name` ("COM1" to "COM4", any case): the device, the receive ring of
// 4096 bytes and reception. `vector` 0 takes the port's usual interrupt vector. Returns the
// port index 0 to 3. Errors: -1 (kComAlreadyOpen) the port is open already; -2 (kComNoPort)
// not a usable COM name, or no device answers; -3 (kComNoMemory) no ring; -5 a null name;
// -7 (kComNotServed) COM5 to COM68.
std::int16_t com_open(const char* name, std::uint16_t vector);
// Stops reception, frees the ring and closes the device. Returns 0. Errors: -4 (kComNotOpen).
std::int16_t com_close(std::int16_t port);
// 2 when a serial mouse uses the port's interrupt line, 0 when not or unknown. Errors: -2 for
// a name that is not a COM name, -5 for a null name.
std::int16_t com_mouse_conflict(const char* name, std::int16_t irq);

// ---- receiving ----
// Empties the receive ring. Returns 0. Errors: -4.
std::int16_t com_flush_rx(std::int16_t port);
// 1 and the byte; 0 and the byte set to 0 after `wait` ticks without one. Errors: -4, also
// when the device goes while waiting.
std::int16_t com_get_byte(std::int16_t port, std::uint8_t& byte, std::uint16_t wait);
// Reads up to `count` bytes, each waiting the port's receive time-out; returns how many came.
// Errors: -4; -5 for a null buffer with a count.
std::int16_t com_read(std::int16_t port, std::uint8_t* buffer, std::uint16_t count);
// Reads up to `max` bytes as com_read does, stopping after `terminator`; returns how many came,
// the terminator included. `buffer` must hold `max` + 1 bytes. Errors: -4; -5 for a null
// buffer.
std::int16_t com_read_until(std::int16_t port, std::uint8_t* buffer, std::int16_t max,
                            std::uint8_t terminator);
// The next byte as 0 to 255, waiting up to the port's receive time-out. Errors: -4; -8
// (kComNoByte) when none came.
std::int16_t com_read_byte(std::int16_t port);
// The next byte as 0 to 255, left in the ring. Errors: -4; -8 (kComNoByte) when the ring is
// empty.
std::int16_t com_peek(std::int16_t port);
// The number of bytes in the ring; 0 for a port that is not open. Errors: none but -5.
std::int16_t com_rx_count(std::int16_t port);
// 1 when the ring is empty, 0 when a byte waits. Errors: -4, also for an empty ring whose
// device has gone.
std::int16_t com_rx_empty(std::int16_t port);
// Replaces the ring with one of `size` bytes, keeping what it holds when it grows. Returns 0.
// Errors: -4; -3 when no ring of that size could be had (the port then has none).
std::int16_t com_set_rx_size(std::int16_t port, std::uint16_t size);
// Sets the receive time-out of the multi-byte readers, in ticks (at most 10800). Returns the
// previous one. Errors: -4; -5 for more than 10800.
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
// Sends one byte once the flow-control mode allows it. Returns 0. Errors: -4, also when the
// device has gone or the write failed.
std::int16_t com_put_byte(std::int16_t port, std::uint8_t byte);
// Sends the bytes of `text` up to its zero byte; returns how many went, fewer when sending
// stopped. Errors: -5 for a null text.
std::int16_t com_put_string(std::int16_t port, const char* text);
// Sends `count` bytes under flow control; returns how many went, fewer when sending stopped.
// Errors: -4; -5 for null data with a count.
std::int16_t com_write(std::int16_t port, const std::uint8_t* data, std::uint16_t count);
// Formats into a 256-byte buffer (a longer text is cut) and sends it as com_put_string does.
// Errors: -5 for a null format.
std::int16_t com_printf(std::int16_t port, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- line parameters ----
// Sets rate, data bits (5 to 8), parity ('N', 'O', 'E', any case) and stop bits (1 or 2).
// Returns 0. Errors: -4; -5 for a value out of range or one the device refuses.
std::int16_t com_set_line(std::int16_t port, std::int32_t baud, std::int16_t data_bits, char parity,
                          std::int16_t stop_bits);
// Reads the line parameters back; each out-reference may be null. Returns 0. Errors: -4.
std::int16_t com_get_line(std::int16_t port, std::int32_t* baud, std::int16_t* data_bits,
                          char* parity, std::int16_t* stop_bits);
// 9600 baud, 8 data bits, no parity, 1 stop bit. Errors: as com_set_line.
std::int16_t com_set_default_line(std::int16_t port);
// Puts back the line parameters, DTR and RTS saved at open. Returns 0. Errors: the ORed
// results of the three settings: negative when one failed (-4 for a port that is not open).
std::int16_t com_restore_line(std::int16_t port);
// Sets the flow-control mode (kComFlow...); mode 3 also raises RTS. Returns 0. Errors: -4.
std::int16_t com_set_flow(std::int16_t port, std::int16_t mode);

// ---- modem lines, break and status ----
// DTR and RTS: mode 0 off, 1 on, 2 query. Returns the line's state afterwards, 1 on or 0 off.
// Errors: -4.
std::int16_t com_dtr(std::int16_t port, std::int16_t mode);
std::int16_t com_rts(std::int16_t port, std::int16_t mode);
// The break condition on, off, or on for a moment. Return 0. Errors: -4.
std::int16_t com_break_on(std::int16_t port);
std::int16_t com_break_off(std::int16_t port);
std::int16_t com_send_break(std::int16_t port);
// The line status bits: transmitter empty (0x20) or 0, data ready (0x01) or 0; 0 for a port
// that is not open. Errors: none but -5.
std::int16_t com_tx_ready(std::int16_t port);
std::int16_t com_rx_ready(std::int16_t port);
// Always 0: the host's devices have no loopback mode. Errors: none.
std::int16_t com_loopback(std::int16_t port);
// The modem status bit of CTS, DSR, RI or DCD: nonzero when the line is on. Errors: -4.
std::int16_t com_cts(std::int16_t port);
std::int16_t com_dsr(std::int16_t port);
std::int16_t com_ri(std::int16_t port);
std::int16_t com_dcd(std::int16_t port);
// Non-zero (0x02) when a receive overrun happened since the last call: the line status
// register's overrun bit; 0 for a port that is not open. Errors: none but -5.
std::int16_t com_overrun(std::int16_t port);
// Always 0: there is no BIOS serial service on this host. Errors: none.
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
