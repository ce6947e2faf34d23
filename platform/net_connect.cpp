// SPDX-License-Identifier: Apache-2.0
#include "platform/net_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/clock.h"

namespace {

// Turns a network device name into a host and port and opens a non-blocking TCP connection to it.
// The scheme is recognised first, then parsing splits the rest into fixed-size fields and checks
// the port, and connecting resolves those fields and tries the resulting addresses one after
// another. The attempts share a single deadline on the monotonic clock, and each attempt either
// hands back an open descriptor or closes its own socket and reports an errno value.
constexpr char kRawScheme[] = "socket://";
constexpr char kRfc2217Scheme[] = "rfc2217://";
constexpr long kHighestPort = 65535;

// The comparison stops at the terminator of a shorter name, so a name such as "sock" is simply no
// match and is not read past its end.
bool has_prefix(const char* name, const char* prefix) {
    return strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

// Copies [begin, end) into a terminated field of `size` bytes; false when it is empty or
// does not fit.
bool copy_field(const char* begin, const char* end, char* field, std::size_t size) {
    std::size_t length = static_cast<std::size_t>(end - begin);
    // The size includes the terminator: a port field of 6 bytes takes five digits at most.
    if (length == 0 || length >= size) return false;
    std::memcpy(field, begin, length);
    field[length] = '\0';
    return true;
}

bool valid_port(const char* text) {
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Checking inside the loop keeps the value from overflowing: it is at most 65535 * 10 + 9
        // before the test.
        if (value > kHighestPort) return false;
    }
    return value >= 1;
}

// Waits until the connection under way on `fd` is made or refused, at most `timeout_ms`;
// returns 0 or the error.
int finish_connect(int fd, int timeout_ms) {
    std::uint64_t deadline =
        plat_monotonic_ns() + static_cast<std::uint64_t>(timeout_ms) * 1000000u;
    for (;;) {
        std::uint64_t now = plat_monotonic_ns();
        if (now >= deadline) return ETIMEDOUT;
        // Rounded up to whole milliseconds: with 300000 ns left this gives 1, where plain division
        // would give 0 and make poll return at once in a busy loop until the deadline.
        int left_ms = static_cast<int>((deadline - now + 999999) / 1000000);
        pollfd pfd{fd, POLLOUT, 0};
        int rc = poll(&pfd, 1, left_ms);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return errno;
        if (rc == 0) continue;  // the deadline is checked above
        int error = 0;
        socklen_t length = sizeof error;
        // Writability only says that the attempt has ended; SO_ERROR tells how, with 0 for an
        // established connection.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
    }
}

int connect_one(const addrinfo& candidate, int timeout_ms, int& error) {
    int fd = socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    candidate.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    error = 0;
    if (connect(fd, candidate.ai_addr, candidate.ai_addrlen) != 0) {
        // A non-blocking connect normally reports EINPROGRESS, which is no failure yet; another
        // error number is final.
        error = errno == EINPROGRESS ? finish_connect(fd, timeout_ms) : errno;
    }
    if (error != 0) {
        ::close(fd);
        return -1;
    }
    // A one-byte handshake or a rate change must not wait for the bytes before it to be
    // acknowledged.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

int resolver_error(int code) {
    switch (code) {
        case EAI_AGAIN:
            return EAGAIN;
        case EAI_MEMORY:
            return ENOMEM;
        case EAI_SYSTEM:
            // Valid only while nothing since getaddrinfo has changed errno, so the code must be
            // translated right after that call.
            return errno;
        default:
            return ENXIO;  // no such host, or none with an address of a usable kind
    }
}

}  // namespace

PlatNetKind plat_net_kind(const char* name) {
    if (name == nullptr) return PlatNetKind::kNone;
    if (has_prefix(name, kRawScheme)) return PlatNetKind::kRawTcp;
    if (has_prefix(name, kRfc2217Scheme)) return PlatNetKind::kRfc2217;
    return PlatNetKind::kNone;
}

int plat_net_parse(const char* name, PlatNetAddress& address) {
    address = PlatNetAddress{};
    PlatNetKind kind = plat_net_kind(name);
    if (kind == PlatNetKind::kNone) return EINVAL;
    const char* rest =
        name + std::strlen(kind == PlatNetKind::kRawTcp ? kRawScheme : kRfc2217Scheme);
    const char* host_end = nullptr;
    const char* colon = nullptr;
    if (*rest == '[') {
        host_end = std::strchr(rest, ']');
        if (host_end == nullptr || host_end[1] != ':') return EINVAL;
        colon = host_end + 1;
        ++rest;
    } else {
        colon = std::strchr(rest, ':');
        // A second colon means an IPv6 address without brackets, where the start of the port would
        // be ambiguous.
        if (colon == nullptr || std::strchr(colon + 1, ':') != nullptr) return EINVAL;
        host_end = colon;
    }
    const char* port_end = colon + 1 + std::strlen(colon + 1);
    if (!copy_field(rest, host_end, address.host, sizeof address.host) ||
        !copy_field(colon + 1, port_end, address.port, sizeof address.port) ||
        !valid_port(address.port)) {
        // The host may already have been copied when the port fails, so the whole result is reset.
        address = PlatNetAddress{};
        return EINVAL;
    }
    address.kind = kind;
    return 0;
}

int plat_net_connect(const PlatNetAddress& address, int timeout_ms, int* error) {
    int ignored = 0;
    int& result = error ? *error : ignored;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int code = getaddrinfo(address.host, address.port, &hints, &found);
    if (code != 0) {
        result = resolver_error(code);
        return -1;
    }
    // One deadline for the whole list: if the first address uses 2000 of 5000 ms, the next one
    // gets about 3000.
    std::uint64_t deadline =
        plat_monotonic_ns() + static_cast<std::uint64_t>(timeout_ms) * 1000000u;
    int fd = -1;
    result = ENXIO;
    for (addrinfo* candidate = found; candidate != nullptr && fd < 0;
         candidate = candidate->ai_next) {
        std::uint64_t now = plat_monotonic_ns();
        if (now >= deadline) {
            result = ETIMEDOUT;
            break;
        }
        int left_ms = static_cast<int>((deadline - now + 999999) / 1000000);
        fd = connect_one(*candidate, left_ms, result);
    }
    freeaddrinfo(found);
    if (fd >= 0) result = 0;
    return fd;
}
