// SPDX-License-Identifier: Apache-2.0
// Network serial port names and connections, and the raw TCP device through the driver
// against a server on a loopback port: bytes unchanged both ways, settings kept, modem lines
// on, a refused or dropped connection as a missing or pulled-out adapter.
#include "platform/serial_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/net_connect.h"
#include "serial/com.h"
#include "testkit/loopback.h"
#include "tests/support/com_port_server.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// The driver numbers ports from zero while their names count from one, so opening "COM1", which
// ZEM_COM1 configures, gives back 0.
constexpr std::int16_t kPort = 0;

// Every name goes through the full parse, and the good ones also through plat_net_kind alone, so
// the two must agree on the scheme.
TEST(NetName, ParsesSchemeHostAndPort) {
    struct Case {
        const char* name;
        PlatNetKind kind;
        const char* host;
        const char* port;
    };
    // The scheme matches in either letter case, the brackets of an IPv6 literal are taken off, a
    // zone such as %eth0 stays in the host, and the port stays text. 1 and 65535 are the two ends
    // of the port range.
    const Case good[] = {
        {"socket://127.0.0.1:4001", PlatNetKind::kRawTcp, "127.0.0.1", "4001"},
        {"rfc2217://ts-hall3.local:2217", PlatNetKind::kRfc2217, "ts-hall3.local", "2217"},
        {"RFC2217://[::1]:65535", PlatNetKind::kRfc2217, "::1", "65535"},
        {"Socket://[fe80::1%eth0]:1", PlatNetKind::kRawTcp, "fe80::1%eth0", "1"},
    };
    for (const Case& c : good) {
        SCOPED_TRACE(c.name);
        PlatNetAddress address;
        ASSERT_EQ(plat_net_parse(c.name, address), 0);
        EXPECT_EQ(plat_net_kind(c.name), c.kind);
        EXPECT_EQ(address.kind, c.kind);
        EXPECT_STREQ(address.host, c.host);
        EXPECT_STREQ(address.port, c.port);
    }
    // A host of kPlatNetHostSize characters must be refused, not cut short to a different host.
    const std::string long_host = "socket://" + std::string(kPlatNetHostSize, 'h') + ":1";
    // 0 and 65536 lie just outside the port range. An IPv6 address without brackets is refused
    // because its colons leave no clear place where the host ends.
    const char* bad[] = {"socket://127.0.0.1",  "socket://127.0.0.1:", "socket://:4001",
                         "socket://host:0",     "socket://host:65536", "socket://host:40x1",
                         "socket://host:4001/", "socket://::1:4001",   "rfc2217://[::1:4001",
                         "rfc2217://[::1]4001", "rfc2217://[]:4001",   "telnet://host:23",
                         "/dev/ttyUSB0",        long_host.c_str()};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        PlatNetAddress address;
        EXPECT_EQ(plat_net_parse(name, address), EINVAL);
        // The kind stays kNone after a failure, so a caller that looks only at the kind cannot
        // take the result for a usable address.
        EXPECT_EQ(address.kind, PlatNetKind::kNone);
    }
    EXPECT_EQ(plat_net_kind("/dev/ttyS0"), PlatNetKind::kNone);
    EXPECT_EQ(plat_net_kind(nullptr), PlatNetKind::kNone);
}

TEST(NetConnect, ConnectsWithNoDelayOrSaysWhyNot) {
    ComPortServer server(ComPortServer::Mode::kRaw);
    PlatNetAddress address;
    ASSERT_EQ(plat_net_parse(server.url().c_str(), address), 0);
    // Starting at -1 shows that a successful connect really writes 0 here.
    int error = -1;
    int fd = plat_net_connect(address, 2000, &error);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(error, 0);
    int nodelay = 0;
    socklen_t length = sizeof nodelay;
    // Without TCP_NODELAY, Nagle's algorithm may hold a small write back while earlier bytes are
    // unacknowledged, which would delay the short replies of a serial protocol.
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &length), 0);
    EXPECT_NE(nodelay, 0);
    close(fd);

    // The test counts on nothing listening on this port, so the connect is refused instead of
    // running into the 2000 limit. The host is a name here, so the lookup is exercised too.
    std::string refused = "socket://localhost:" + std::to_string(loopback_free_port());
    ASSERT_EQ(plat_net_parse(refused.c_str(), address), 0);
    EXPECT_LT(plat_net_connect(address, 2000, &error), 0);
    EXPECT_EQ(error, ECONNREFUSED);
}

// COM1 served by a network serial port.
class NetComPort : public ::testing::Test {
   protected:
    // Runs after a failed assertion or a skip as well, so no open port or setting reaches the next
    // test. The port may already be closed by then.
    void TearDown() override {
        com_close(kPort);
        unsetenv("ZEM_COM1");
    }
    // Has to come before com_open, which finds the network name through this variable.
    void use(const std::string& name) { setenv("ZEM_COM1", name.c_str(), 1); }

    // The tick limit starts anew for each byte; 36 ticks are about two seconds. A byte that fails
    // to come ends the loop, and the caller sees a short result instead of a hang.
    Bytes receive(std::size_t count, std::uint16_t ticks = 36) {
        Bytes got;
        std::uint8_t byte = 0;
        while (got.size() < count && com_get_byte(kPort, byte, ticks) == 1) got.push_back(byte);
        return got;
    }
};

Bytes every_byte_value() {
    Bytes all(256);
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never reach 256.
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    return all;
}

TEST_F(NetComPort, RawPortPassesEveryByteAndKeepsTheSettings) {
    ComPortServer server(ComPortServer::Mode::kRaw);
    use(server.url());
    ASSERT_EQ(com_open("COM1", 0), kPort);
    // The presence test and the found line, checked at open, sent nothing down the line.
    EXPECT_TRUE(server.data(1, 100).empty());

    Bytes all = every_byte_value();
    server.send_data(all);
    EXPECT_EQ(receive(all.size()), all);
    EXPECT_EQ(com_write(kPort, all.data(), static_cast<std::uint16_t>(all.size())), 256);
    EXPECT_EQ(server.data(256, 2000), all);

    // Each value differs from the zero its variable starts with below, so a read-back that left
    // one untouched would fail.
    ASSERT_EQ(com_set_line(kPort, 1200, 7, 'E', 2), 0);
    std::int32_t baud = 0;
    std::int16_t data = 0, stop = 0;
    char parity = 0;
    ASSERT_EQ(com_get_line(kPort, &baud, &data, &parity, &stop), 0);
    EXPECT_EQ(baud, 1200);
    EXPECT_EQ(data, 7);
    EXPECT_EQ(parity, 'E');
    EXPECT_EQ(stop, 2);
    // The second call, with 2, reads back the 0 just set. RTS, which nothing here has switched
    // off, reads 1.
    EXPECT_EQ(com_dtr(kPort, 0), 0);
    EXPECT_EQ(com_dtr(kPort, 2), 0);
    EXPECT_EQ(com_rts(kPort, 2), 1);
    EXPECT_NE(com_cts(kPort), 0);
    EXPECT_NE(com_dsr(kPort), 0);
    EXPECT_NE(com_dcd(kPort), 0);
    EXPECT_EQ(com_break_on(kPort), 0);
    EXPECT_EQ(com_break_off(kPort), 0);
    // The 256 bytes from the earlier check are still counted. Asking for one more makes the server
    // wait for a stray byte, so a size of 256 means none came.
    EXPECT_EQ(server.data(257, 50).size(), 256u) << "settings sent nothing down the line";
}

TEST_F(NetComPort, Ipv6LoopbackLiteralInBrackets) {
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // The port in the address is zero, so bind picks a free one. getsockname then writes it back
    // into the same structure for the name below.
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        if (fd >= 0) close(fd);
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    }
    // Listening must start before com_open: the kernel completes the connection into the backlog,
    // so the open can return although accept4 comes later on this same thread.
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    use("socket://[::1]:" + std::to_string(ntohs(address.sin6_port)));
    ASSERT_EQ(com_open("COM1", 0), kPort);
    int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(com_put_byte(kPort, 0x05), 0);
    std::uint8_t got = 0;
    EXPECT_EQ(recv(peer, &got, 1, 0), 1);
    EXPECT_EQ(got, 0x05);
    close(peer);
    close(fd);
}

TEST_F(NetComPort, DroppedConnectionIsAGoneDevice) {
    ComPortServer server(ComPortServer::Mode::kRaw);
    use(server.url());
    ASSERT_EQ(com_open("COM1", 0), kPort);
    server.send_data({'a', 'b'});
    // Both bytes are taken before the drop, so the next read finds nothing but the lost
    // connection.
    EXPECT_EQ(receive(2), (Bytes{'a', 'b'}));
    server.drop();
    auto start = std::chrono::steady_clock::now();
    // Starts at 9 so that the 0 expected below shows the failed read cleared it.
    std::uint8_t byte = 9;
    EXPECT_EQ(com_get_byte(kPort, byte, 10800), kComNotOpen);  // not ten minutes
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(com_rx_empty(kPort), kComNotOpen);
    EXPECT_EQ(com_put_byte(kPort, 'x'), kComNotOpen);
    EXPECT_EQ(com_cts(kPort), 0);
    EXPECT_EQ(com_close(kPort), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(NetComPort, UnreachableOrMalformedNameOpensNoPortAndSaysWhy) {
    struct Case {
        std::string name;
        int error;
    };
    const Case cases[] = {
        {"socket://127.0.0.1:" + std::to_string(loopback_free_port()), ECONNREFUSED},
        {"rfc2217://127.0.0.1:" + std::to_string(loopback_free_port()), ECONNREFUSED},
        {"socket://127.0.0.1", EINVAL},
        {"rfc2217://[::1:80", EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.name);
        // A refused connection and a malformed name give the same result here; only
        // plat_serial_open_failure tells them apart.
        EXPECT_EQ(com_open("COM1", 0), kComNoPort);
        PlatOpenFailure failure = plat_serial_open_failure();
        EXPECT_STREQ(failure.path, c.name.c_str());
        EXPECT_EQ(failure.error, c.error);
        EXPECT_FALSE(failure.busy);
    }
}

}  // namespace
