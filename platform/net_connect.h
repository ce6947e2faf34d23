// SPDX-License-Identifier: Apache-2.0
// Serial ports reached over the network: the device names that stand for one
// (socket://HOST:PORT for a raw TCP port, rfc2217://HOST:PORT for a Telnet port with the
// COM-PORT-OPTION) and the TCP connection to it. HOST is a name, an IPv4 address or an IPv6
// address in brackets ([::1]); PORT is a decimal number from 1 to 65535.
#pragma once

#include <cstddef>

enum class PlatNetKind { kNone, kRawTcp, kRfc2217 };

// How long a connection may take to come up, and a Telnet port its first answers.
constexpr int kPlatNetConnectTimeoutMs = 5000;

constexpr std::size_t kPlatNetHostSize = 256;
constexpr std::size_t kPlatNetPortSize = 6;

struct PlatNetAddress {
    PlatNetKind kind = PlatNetKind::kNone;
    char host[kPlatNetHostSize] = {};  // without the brackets of an IPv6 address
    char port[kPlatNetPortSize] = {};  // the decimal number as given
};

// Which kind of device `name` names: kNone for a device path (or null), else the kind its
// scheme (socket:// or rfc2217://, in any case) says, whether or not the rest is well formed.
PlatNetKind plat_net_kind(const char* name);

// Parses a network device name into `address`. Returns 0.
// Errors: EINVAL when the name is not socket:// or rfc2217:// followed by HOST:PORT (an empty
// or too long host, a missing or unclosed bracket, a port that is not 1 to 65535, anything
// after the port).
int plat_net_parse(const char* name, PlatNetAddress& address);

// Connects to `address`, trying each address the host resolves to (getaddrinfo) in turn until
// one accepts or `timeout_ms` has passed in all. The socket is non-blocking, closed on exec,
// and sends small writes at once (TCP_NODELAY). Returns the descriptor, or -1 with `*error`
// set. Errors: ENXIO when the host does not resolve, EAGAIN when the resolver could not be
// asked just now, ECONNREFUSED when nothing listens, ETIMEDOUT when no address answered in
// time, or the system's error of the last address tried (ENETUNREACH, EHOSTUNREACH, ...).
int plat_net_connect(const PlatNetAddress& address, int timeout_ms, int* error);
