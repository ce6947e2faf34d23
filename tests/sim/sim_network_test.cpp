// SPDX-License-Identifier: Apache-2.0
// The simulated control behind a device server: zemsim's --device takes socket:// and
// rfc2217:// names, connects to the server, and serves the PC through it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/sim/raw_pc.h"
#include "tests/support/com_port_server.h"
#include "tests/support/sim_fixture.h"

namespace {

// The RFC 2217 commands a client sends to set up the server's port; values_of() is asked by these
// numbers for the values that came with each.
constexpr std::uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                       kSetControl = 5;

// The test itself plays the device server here, with a plain TCP listener and the accepted
// connection as the PC's end.
TEST(SimNetwork, RawDeviceServerCarriesTheTransactions) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // The port was left at zero, so bind() picked a free one; it has to be read back before the
    // URL can be made.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string url = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    SimRoot root;
    root.add_file("PLC:A.NC");
    SimControl sim({"--device", url}, root.path());
    EXPECT_EQ(sim.device(), url);
    pollfd pfd{listener, POLLIN, 0};
    // Waiting with a limit first keeps accept4() from blocking the test for good if zemsim never
    // connects.
    ASSERT_EQ(poll(&pfd, 1, 2000), 1);
    RawPc pc = RawPc::adopt(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_EQ(pc.transact(telegram("A_LG", {"FILESYS"})), ok_reply());
    EXPECT_EQ(pc.transact(telegram("C_FD", {"PLC:A.NC"})), ok_reply());
    EXPECT_FALSE(root.exists("PLC:A.NC"));
    // The server drops the connection: the control's line has failed.
    pc.close();
    // The listener goes too, so nothing is left on this port that zemsim could connect to again. A
    // failed line ends it with 1, unlike stop(), which gives 0.
    close(listener);
    EXPECT_EQ(sim.wait_exit(5000), 1);
    EXPECT_TRUE(sim.wait_for_line("NOTE line closed", 1000));
}

TEST(SimNetwork, Rfc2217ServerPortIsSetToTheControlsRate) {
    ComPortServer server(ComPortServer::Mode::kRfc2217);
    SimRoot root;
    SimControl sim({"--device", server.url(), "--baud", "19200"}, root.path());
    EXPECT_EQ(server.baud(), 19200u);
    // Eight data bits, no parity, one stop bit and no flow control in either direction. Comparing
    // whole vectors also shows that no other value was sent for these commands.
    EXPECT_EQ(server.values_of(kSetDataSize), (std::vector<std::uint32_t>{8}));
    EXPECT_EQ(server.values_of(kSetParity), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(server.values_of(kSetStopSize), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(server.values_of(kSetControl), (std::vector<std::uint32_t>{1, 14}));
    // The PC's ENQ through the server gets the control's DLE '0'.
    server.send_data({RawPc::kEnq});
    EXPECT_EQ(server.data(2, 2000), (Bytes{RawPc::kDle, '0'}));
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimNetwork, ServerThatCannotRunTheRateStopsTheStart) {
    ComPortServer::Behaviour slow;
    // The server answers a request for 115200 with 57600.
    slow.other_rate[115200] = 57600;
    ComPortServer server(ComPortServer::Mode::kRfc2217, slow);
    SimRoot root;
    try {
        SimControl sim({"--device", server.url(), "--baud", "115200"}, root.path());
        // Reached just when the constructor returns; a refused start has to arrive as the
        // exception caught below, with zemsim's own message in it.
        ADD_FAILURE() << "zemsim started";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("runs its port at 57600 baud, not 115200"),
                  std::string::npos)
            << e.what();
    }
    // One request in the list: zemsim gave up without trying another rate.
    EXPECT_EQ(server.values_of(kSetBaud), (std::vector<std::uint32_t>{115200}));
}

}  // namespace
