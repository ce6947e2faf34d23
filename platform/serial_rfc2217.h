// SPDX-License-Identifier: Apache-2.0
// rfc2217://HOST:PORT: a serial port on a Telnet server that offers the COM-PORT-OPTION
// (ser2net with telnet(rfc2217), most serial device servers). The driver's settings are
// carried out on the server's port:
//  - open connects, agrees the option and binary transmission both ways, reads the port's
//    settings (the found settings the driver saves, put back at close and when the program
//    ends on a signal) and turns the port's own flow control off: the driver does its flow
//    control itself, with the XON/XOFF bytes and the RTS and CTS lines;
//  - a rate counts as set only once the server confirms it within kRfc2217AnswerTicks; one it
//    answers with another rate, or leaves unanswered, is refused and the port goes back to
//    the rate it had. Data bits, parity and stop bits are read back from the answers in the
//    same way; one that the server leaves unanswered is taken as set;
//  - DTR, RTS and break are sent and taken as done, since some servers never answer them;
//  - CTS, DSR, RI and DCD are those of the server's last modem-state report (on until the
//    first comes), and an overrun is one that its line-state report tells;
//  - a 0xFF data byte goes out doubled and comes in undoubled; the server's other Telnet
//    options are refused.
#pragma once

#include <cstdint>

class SocketSerialDevice;

// How long a rate change (or a data-size, parity or stop-size change) waits for the server's
// answer: about half a second, far beyond what a server on the network takes.
constexpr std::uint16_t kRfc2217AnswerTicks = 9;

// A new, unopened rfc2217:// device (SocketSerialDevice::open connects it); null when out of
// memory.
SocketSerialDevice* rfc2217_serial_new();
