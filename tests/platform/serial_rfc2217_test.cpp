// SPDX-License-Identifier: Apache-2.0
// The rfc2217:// device: its Telnet client on its own (framing, option answers, the server's
// reports), then through the driver against a scripted server on a loopback port: the found
// settings, confirmed and refused rates, DTR, RTS and break that the server leaves
// unanswered, modem-state reports, 0xFF both ways, servers that refuse, and a connection that
// drops in the middle of a transaction.
#include "platform/serial_rfc2217.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "link/errors.h"
#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/net_connect.h"
#include "platform/restore.h"
#include "platform/rfc2217_client.h"
#include "platform/serial_socket.h"
#include "platform/virtual_clock.h"
#include "serial/com.h"
#include "tests/support/com_port_server.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
constexpr std::int16_t kPort = 0;

constexpr std::uint8_t kIac = kTelnetIac, kSb = kTelnetSb, kSe = kTelnetSe, kCom = kTelnetComPort;
constexpr std::uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetControl = 5;

// What ser2net 4 sends a new client before anything else.
const Bytes kSer2netOpening = {0xff, 0xfb, 0x03, 0xff, 0xfd, 0x03, 0xff, 0xfb, 0x01, 0xff, 0xfe,
                               0x01, 0xff, 0xfd, 0x00, 0xff, 0xfb, 0x00, 0xff, 0xfd, 0x2c};

struct Taken {
    Bytes data;
    Bytes reply;
};

// Feeds the client each chunk in turn and collects what comes out.
Taken feed(PlatRfc2217Client& client, const std::vector<Bytes>& chunks) {
    Taken out;
    for (const Bytes& chunk : chunks) {
        Bytes data(chunk.size());
        Bytes reply(chunk.size() + kPlatTelnetReplySlack);
        std::size_t data_count = 0, reply_count = 0;
        client.take(chunk.data(), chunk.size(), data.data(), data_count, reply.data(), reply_count);
        out.data.insert(out.data.end(), data.begin(), data.begin() + data_count);
        out.reply.insert(out.reply.end(), reply.begin(), reply.begin() + reply_count);
    }
    return out;
}

PlatRfc2217Client opened_client() {
    PlatRfc2217Client client;
    std::uint8_t opening[PlatRfc2217Client::kOpeningSize];
    client.opening(opening);
    return client;
}

TEST(Rfc2217Client, AnswersTheServersOptionsOnlyWhereTheyChange) {
    PlatRfc2217Client client;
    std::uint8_t opening[PlatRfc2217Client::kOpeningSize];
    ASSERT_EQ(client.opening(opening), sizeof opening);
    EXPECT_EQ(Bytes(opening, opening + 3), (Bytes{kIac, kTelnetWill, kCom}));

    // ser2net's own offers: its DOs and WILLs answer the client's; only ECHO is refused.
    Taken t = feed(client, {kSer2netOpening});
    EXPECT_TRUE(t.data.empty());
    EXPECT_EQ(t.reply, (Bytes{kIac, kTelnetDont, kTelnetEcho}));
    EXPECT_TRUE(client.com_port_agreed());
    EXPECT_TRUE(client.sends_binary());
    EXPECT_TRUE(client.receives_binary());

    struct Case {
        const char* what;
        Bytes in;
        Bytes reply;
    };
    const Case cases[] = {
        {"an offer already taken", {kIac, kTelnetWill, kTelnetBinary}, {}},
        {"a request already granted", {kIac, kTelnetDo, kCom}, {}},
        {"another option asked of the client", {kIac, kTelnetDo, 24}, {kIac, kTelnetWont, 24}},
        {"another option offered", {kIac, kTelnetWill, 31}, {kIac, kTelnetDont, 31}},
        {"ECHO stays refused, no second answer", {kIac, kTelnetWont, kTelnetEcho}, {}},
        {"a refusal of what is off", {kIac, kTelnetDont, 24}, {}},
        {"split over three reads", {kIac}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(feed(client, {c.in}).reply, c.reply);
    }
    EXPECT_EQ(feed(client, {{kTelnetDo}, {27}}).reply, (Bytes{kIac, kTelnetWont, 27}));

    // The server stops taking binary: the client confirms, and CR goes out as CR NUL.
    EXPECT_EQ(feed(client, {{kIac, kTelnetDont, kTelnetBinary}}).reply,
              (Bytes{kIac, kTelnetWont, kTelnetBinary}));
    EXPECT_FALSE(client.sends_binary());
    const Bytes text = {'a', 0x0D, 0x0A, 0xFF};
    Bytes out(2 * text.size());
    out.resize(client.encode(text.data(), text.size(), out.data()));
    EXPECT_EQ(out, (Bytes{'a', 0x0D, 0x00, 0x0A, 0xFF, 0xFF}));
}

TEST(Rfc2217Client, SeparatesDataFromCommandsWhereverReadsSplitThem) {
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        Bytes data;
    };
    const Case cases[] = {
        {"doubled 0xFF", {{'a', kIac, kIac, 'b'}}, {'a', 0xFF, 'b'}},
        {"doubled 0xFF split", {{'a', kIac}, {kIac, 'b'}}, {'a', 0xFF, 'b'}},
        {"a report between data", {{'x', kIac, kSb, kCom, 107, 0x30, kIac, kSe, 'y'}}, {'x', 'y'}},
        {"a report split everywhere",
         {{'x', kIac}, {kSb}, {kCom, 107}, {0x30, kIac}, {kSe, 'y'}},
         {'x', 'y'}},
        {"NOP and GA carry nothing", {{'1', kIac, 241, '2', kIac, 249, '3'}}, {'1', '2', '3'}},
        {"CR NUL passes in binary", {{0x0D, 0x00}}, {0x0D, 0x00}},
        {"an overlong subnegotiation is skipped whole",
         {{kIac, kSb, kCom, 100, 'l', 'o', 'n', 'g', ' ',  's', 'i',
           'g',  'n', 'a',  't', 'u', 'r', 'e', '!', kIac, kSe, 'z'}},
         {'z'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatRfc2217Client client = opened_client();
        feed(client, {kSer2netOpening});
        EXPECT_EQ(feed(client, c.chunks).data, c.data);
    }

    // A server that sends without binary puts NUL after CR: it is taken out.
    PlatRfc2217Client plain;
    EXPECT_EQ(feed(plain, {{'a', 0x0D, 0x00, 'b', 0x0D, 0x0A}}).data,
              (Bytes{'a', 0x0D, 'b', 0x0D, 0x0A}));
}

TEST(Rfc2217Client, KeepsWhatTheServerReportsAboutItsPort) {
    PlatRfc2217Client client = opened_client();
    feed(client, {kSer2netOpening,
                  // 131071 baud: its 0xFF bytes come doubled.
                  {kIac, kSb, kCom, 101, 0x00, 0x01, kIac, kIac, kIac, kIac, kIac, kSe},
                  {kIac, kSb, kCom, 102, 7, kIac, kSe, kIac, kSb, kCom, 103, 3, kIac, kSe},
                  {kIac, kSb, kCom, 104, 2, kIac, kSe, kIac, kSb, kCom, 105, 9, kIac, kSe},
                  {kIac, kSb, kCom, 105, 7, kIac, kSe},  // a query echoed: no state
                  {kIac, kSb, kCom, 107, 0xB1, kIac, kSe, kIac, kSb, kCom, 106, 0x62, kIac, kSe},
                  {kIac, kSb, kCom, 101, 0x25, 0x80, kIac, kSe}});  // too short: not a rate
    const PlatComPortReports& r = client.reports();
    EXPECT_EQ(r.value[0], 131071u);
    EXPECT_EQ(r.answers[0], 1u);
    EXPECT_EQ(r.value[1], 7u);
    EXPECT_EQ(r.value[2], 3u);
    EXPECT_EQ(r.value[3], 2u);
    EXPECT_EQ(r.dtr, kComPortDtrOff);
    EXPECT_EQ(r.rts, 0);
    EXPECT_EQ(r.modem_state, 0xB1);
    EXPECT_TRUE(r.overrun);

    std::uint8_t out[kPlatComPortRequestMax];
    std::size_t n = PlatRfc2217Client::request(PlatComPortCommand::kSetBaudRate, 9600, 4, out);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{kIac, kSb, kCom, 1, 0, 0, 0x25, 0x80, kIac, kSe}));
    n = PlatRfc2217Client::request(PlatComPortCommand::kSetModemStateMask, 0xFF, 1, out);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{kIac, kSb, kCom, 11, kIac, kIac, kIac, kSe}));
}

// COM1 served by an rfc2217:// device.
class Rfc2217Port : public ::testing::Test {
   protected:
    void TearDown() override {
        com_close(kPort);
        unsetenv("ZEM_COM1");
    }

    void open_on(ComPortServer& server) {
        setenv("ZEM_COM1", server.url().c_str(), 1);
        ASSERT_EQ(com_open("COM1", 0), kPort);
    }

    Bytes receive(std::size_t count, std::uint16_t ticks = 36) {
        Bytes got;
        std::uint8_t byte = 0;
        while (got.size() < count && com_get_byte(kPort, byte, ticks) == 1) got.push_back(byte);
        return got;
    }

    struct Line {
        std::int32_t baud = 0;
        std::int16_t data = 0;
        char parity = 0;
        std::int16_t stop = 0;
        bool operator==(const Line&) const = default;
    };
    Line line() {
        Line l;
        EXPECT_EQ(com_get_line(kPort, &l.baud, &l.data, &l.parity, &l.stop), 0);
        return l;
    }
};

TEST_F(Rfc2217Port, OpenFindsThePortsSettingsAndCloseLeavesThemSo) {
    ComPortServer::Behaviour found;
    found.baud = 1200;
    found.data_size = 7;
    found.parity = 3;  // even
    ComPortServer server(ComPortServer::Mode::kRfc2217, found);
    open_on(server);
    EXPECT_EQ(line(), (Line{1200, 7, 'E', 1}));
    EXPECT_EQ(com_ports[kPort].saved_baud, 1200);
    // The presence test went to the server's port and back.
    EXPECT_EQ(server.values_of(kSetBaud), (std::vector<std::uint32_t>{0, 19200, 1200}));
    EXPECT_EQ(server.values_of(kSetDataSize), (std::vector<std::uint32_t>{0, 8, 7}));
    // The port's own flow control is turned off, both ways.
    auto controls = server.values_of(kSetControl);
    EXPECT_NE(std::find(controls.begin(), controls.end(), kComPortFlowNone), controls.end());
    EXPECT_NE(std::find(controls.begin(), controls.end(), kComPortInboundFlowNone), controls.end());
    auto options = server.option_commands();
    EXPECT_NE(
        std::find(options.begin(), options.end(), std::make_pair(kTelnetWill, kTelnetComPort)),
        options.end());
    EXPECT_NE(std::find(options.begin(), options.end(), std::make_pair(kTelnetDont, kTelnetEcho)),
              options.end());
    EXPECT_EQ(com_set_line(kPort, 9600, 8, 'N', 1), 0);
    EXPECT_EQ(server.baud(), 9600u);
    ASSERT_EQ(com_close(kPort), 0);
    // Close puts the found rate back and ends the connection.
    EXPECT_TRUE(server.wait_closed(2000));
    EXPECT_EQ(server.baud(), 1200u);
}

TEST_F(Rfc2217Port, RateCountsAsSetOnlyWhenTheServerConfirmsIt) {
    ComPortServer::Behaviour b;
    b.other_rate[38400] = 9600;  // a server that cannot run 38400 reports what it runs
    ComPortServer server(ComPortServer::Mode::kRfc2217, b);
    open_on(server);
    ASSERT_EQ(com_set_line(kPort, 2400, 8, 'N', 1), 0);
    EXPECT_EQ(line(), (Line{2400, 8, 'N', 1}));

    EXPECT_EQ(com_set_line(kPort, 38400, 7, 'O', 1), kComBadParameter);
    EXPECT_EQ(line(), (Line{2400, 8, 'N', 1}));
    // The port was put back: the rate and the data size that the server did take.
    // Requests of parity: the query at open, odd, and none again (the last one sent).
    EXPECT_TRUE(server.wait_for_requests(kSetParity, 3, 2000));
    EXPECT_EQ(server.baud(), 2400u);
    EXPECT_EQ(server.values_of(kSetDataSize).back(), 8u);
    EXPECT_EQ(server.values_of(kSetParity).back(), kComPortParityNone);

    ASSERT_EQ(com_set_line(kPort, 110, 8, 'N', 2), 0);
    EXPECT_EQ(line(), (Line{110, 8, 'N', 2}));
    EXPECT_EQ(com_ports[kPort].device->get_format(nullptr), kPlatSerialOk);
}

TEST_F(Rfc2217Port, UnansweredRateFailsAfterTheAnswerTime) {
    ComPortServer::Behaviour b;
    b.unanswered_rates = {57600};
    ComPortServer server(ComPortServer::Mode::kRfc2217, b);
    PlatNetAddress address;
    ASSERT_EQ(plat_net_parse(server.url().c_str(), address), 0);
    NetOpenError why;
    PlatSerialDevice* device = net_serial_open(address, 2000, &why);
    ASSERT_NE(device, nullptr) << why.error;
    {
        ScopedVirtualClock clock;
        std::uint16_t start = clock->ticks();
        PlatLineFormat format{2, 8, 'N', 1};  // 57600
        EXPECT_EQ(device->set_format(format), kPlatSerialRefused);
        EXPECT_EQ(static_cast<std::uint16_t>(clock->ticks() - start), kRfc2217AnswerTicks);
        PlatLineFormat now;
        ASSERT_EQ(device->get_format(&now), kPlatSerialOk);
        EXPECT_EQ(now.divisor, 12);  // still 9600
    }
    EXPECT_TRUE(net_serial_close(device));
}

TEST_F(Rfc2217Port, FoundSettingsPutBackWhenASignalEndsTheProgram) {
    ComPortServer::Behaviour found;
    found.baud = 4800;
    found.parity = 2;  // odd
    ComPortServer server(ComPortServer::Mode::kRfc2217, found);
    PlatNetAddress address;
    ASSERT_EQ(plat_net_parse(server.url().c_str(), address), 0);
    PlatSerialDevice* device = net_serial_open(address, 2000, nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->set_format({1, 8, 'N', 1}), kPlatSerialOk);  // 115200 8N1
    // What a signal that ends the program runs.
    plat_restore_run_all();
    EXPECT_TRUE(server.wait_closed(2000));
    EXPECT_EQ(server.values_of(kSetBaud), (std::vector<std::uint32_t>{0, 115200, 4800}));
    EXPECT_EQ(server.values_of(kSetParity), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(net_serial_close(device));
}

TEST_F(Rfc2217Port, DtrRtsAndBreakGoToTheServerAndCountAsDoneUnanswered) {
    ComPortServer server(ComPortServer::Mode::kRfc2217);  // answers no SET-CONTROL
    open_on(server);
    std::size_t before = server.values_of(kSetControl).size();
    EXPECT_EQ(com_dtr(kPort, 0), 0);
    EXPECT_EQ(com_dtr(kPort, 2), 0);
    EXPECT_EQ(com_rts(kPort, 0), 0);
    EXPECT_EQ(com_rts(kPort, 1), 1);
    EXPECT_EQ(com_rts(kPort, 2), 1);
    EXPECT_EQ(com_break_on(kPort), 0);
    EXPECT_EQ(com_break_off(kPort), 0);
    // A line setting ends a break: with none on, nothing more goes out.
    EXPECT_EQ(com_set_line(kPort, 4800, 8, 'N', 1), 0);
    ASSERT_TRUE(server.wait_for_requests(kSetControl, before + 5, 2000));
    auto controls = server.values_of(kSetControl);
    EXPECT_EQ(std::vector<std::uint32_t>(controls.begin() + static_cast<std::ptrdiff_t>(before),
                                         controls.end()),
              (std::vector<std::uint32_t>{kComPortDtrOff, kComPortRtsOff, kComPortRtsOn,
                                          kComPortBreakOn, kComPortBreakOff}));
}

TEST_F(Rfc2217Port, ModemStateReportsGiveTheLines) {
    ComPortServer server(ComPortServer::Mode::kRfc2217);
    open_on(server);
    EXPECT_NE(com_cts(kPort), 0);  // on until the server reports
    EXPECT_NE(com_dsr(kPort), 0);
    struct Case {
        std::uint8_t report;
        bool cts, dsr, ri, dcd;
    };
    const Case cases[] = {{0x31, true, true, false, false},
                          {0xC8, false, false, true, true},
                          {0x00, false, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.report));
        server.send_modem_state(c.report);
        // The report is read while the driver waits for a byte that does not come.
        auto lines = [] {
            return std::vector<bool>{com_cts(kPort) != 0, com_dsr(kPort) != 0, com_ri(kPort) != 0,
                                     com_dcd(kPort) != 0};
        };
        const std::vector<bool> expected{c.cts, c.dsr, c.ri, c.dcd};
        for (auto deadline = Clock::now() + std::chrono::seconds(2);
             lines() != expected && Clock::now() < deadline;) {
            receive(1, 1);
        }
        EXPECT_EQ(lines(), expected);
    }
}

TEST_F(Rfc2217Port, ByteFFIsDoubledOnTheWireBothWays) {
    ComPortServer server(ComPortServer::Mode::kRfc2217);
    open_on(server);
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    // A run of 0xFF longer than the device's pieces, between the byte values.
    Bytes sent = all;
    sent.insert(sent.end(), 700, 0xFF);
    sent.push_back('e');
    server.send_data(sent);
    EXPECT_EQ(receive(sent.size()), sent);

    std::size_t raw_before = server.raw_received().size();
    ASSERT_EQ(com_write(kPort, sent.data(), static_cast<std::uint16_t>(sent.size())),
              static_cast<std::int16_t>(sent.size()));
    EXPECT_EQ(server.data(sent.size(), 2000), sent);
    Bytes raw = server.raw_received();
    Bytes on_wire(raw.begin() + static_cast<std::ptrdiff_t>(raw_before), raw.end());
    Bytes expected;
    for (std::uint8_t b : sent) {
        expected.push_back(b);
        if (b == 0xFF) expected.push_back(0xFF);
    }
    EXPECT_EQ(on_wire, expected);
}

TEST_F(Rfc2217Port, ServerThatRefusesOrHasNoPortOpensNothing) {
    struct Case {
        const char* what;
        ComPortServer::Behaviour behaviour;
        int error;
        bool busy;
    };
    ComPortServer::Behaviour refuses;
    refuses.agree_com_port = false;
    ComPortServer::Behaviour in_use;
    in_use.close_at_once = "Port already in use\r\n";
    const Case cases[] = {{"no COM-PORT-OPTION", refuses, EPROTONOSUPPORT, false},
                          {"port in use", in_use, ECONNRESET, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPortServer server(ComPortServer::Mode::kRfc2217, c.behaviour);
        setenv("ZEM_COM1", server.url().c_str(), 1);
        auto start = Clock::now();
        EXPECT_EQ(com_open("COM1", 0), kComNoPort);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        PlatOpenFailure failure = plat_serial_open_failure();
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(failure.busy, c.busy);
    }
}

// The control's side of one block exchange, played on the server: it answers the PC's ENQ,
// and drops the connection at the chosen point.
enum class DropAt { kBeforeReady, kBeforeAck, kInReplyWait };

void play_control_until(ComPortServer& server, DropAt drop) {
    constexpr std::uint8_t kDle = 0x10, kEtx = 0x03, kEot = 0x04;
    if (server.data(1, 3000).empty()) return;  // the ENQ
    if (drop == DropAt::kBeforeReady) return server.drop();
    server.send_data({kDle, '0'});
    // The block ends with DLE ETX and its check byte.
    auto block_ended = [&](const Bytes& got) {
        for (std::size_t i = 0; i + 2 < got.size(); ++i) {
            if (got[i] == kDle && got[i + 1] == kEtx) return true;
        }
        return false;
    };
    for (auto deadline = Clock::now() + std::chrono::seconds(3); Clock::now() < deadline;) {
        Bytes got = server.data(0, 0);
        if (block_ended(got)) break;
        server.data(got.size() + 1, 100);
    }
    if (drop == DropAt::kBeforeAck) return server.drop();
    server.send_data({kDle, '1'});
    std::size_t count = server.data(0, 0).size();
    Bytes got = server.data(count + 1, 3000);  // the EOT
    EXPECT_EQ(got.back(), kEot);
    server.drop();
}

TEST_F(Rfc2217Port, ConnectionDroppedInATransactionEndsItAsAGoneDevice) {
    ScopedFakeKeyboard keys;
    keys->end_input();
    const DropAt points[] = {DropAt::kBeforeReady, DropAt::kBeforeAck, DropAt::kInReplyWait};
    for (DropAt point : points) {
        SCOPED_TRACE(static_cast<int>(point));
        ComPortServer server(ComPortServer::Mode::kRfc2217);
        setenv("ZEM_COM1", server.url().c_str(), 1);
        // Waits far longer than the bound below, so that a transaction ended by one of them
        // cannot pass for one that the dropped connection ended, however slow the machine.
        ASSERT_EQ(link_open_timed("COM1", 9600, 'N', 0, 30, 60, 30, 1), 0);
        std::thread control(play_control_until, std::ref(server), point);
        const std::uint8_t request[] = {'A', '_', 'L', 'G', 'F', 'I', 'L', 'E', 'S', 'Y', 'S', 0};
        std::uint8_t reply[256] = {'T', '_', 'O', 'K'};
        std::uint16_t length = sizeof reply;
        auto start = Clock::now();
        EXPECT_EQ(link_transact(request, sizeof request, reply, length), kLinkNotReady);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));  // not the 30-second waits
        control.join();
        link_close();
    }
}

}  // namespace
