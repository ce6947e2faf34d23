// SPDX-License-Identifier: Apache-2.0
// A serial port server on a loopback port for tests of the network serial devices: it takes
// one client, then either passes bytes as they are (raw TCP) or speaks Telnet with the
// COM-PORT-OPTION from the server's side, as a test arranges: which rates it confirms, which
// it answers with another rate, which it leaves unanswered, whether it answers DTR, RTS and
// break at all. It keeps every data byte and every request it got, and the test sends data,
// Telnet bytes or modem-state reports and drops the connection when it likes. Its Telnet
// parsing is its own, written apart from the library's, so the two check each other.
//
// Usage:
//
//     ComPortServer server(ComPortServer::Mode::kRfc2217);
//     setenv("ZEM_COM1", server.url().c_str(), 1);          // rfc2217://127.0.0.1:<port>
//     ... open COM1 ...
//     EXPECT_EQ(server.requests_of(kSetBaud), ...);
//     server.send_data({0xFF, 'a'});                         // goes out as FF FF 61
//     EXPECT_EQ(server.data(3, 2000), (Bytes{...}));
//
// The server runs on a thread of its own, and is stopped and joined by its destructor.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ComPortServer {
   public:
    using Bytes = std::vector<std::uint8_t>;
    enum class Mode { kRaw, kRfc2217 };

    // A COM-PORT-OPTION request the client sent: its command code and value (big-endian).
    struct Request {
        std::uint8_t command = 0;
        std::uint32_t value = 0;
        bool operator==(const Request&) const = default;
    };

    struct Behaviour {
        bool agree_com_port = true;  // DO COM-PORT-OPTION, else DONT
        std::string close_at_once;   // sent as data, then the connection is closed
        std::uint32_t baud = 9600;   // the port's settings as found
        std::uint8_t data_size = 8;
        std::uint8_t parity = 1;  // none
        std::uint8_t stop_size = 1;
        std::set<std::uint32_t> unanswered_rates;           // left without an answer
        std::map<std::uint32_t, std::uint32_t> other_rate;  // answered with another rate
        bool answer_controls = false;  // answer SET-CONTROL (else, as ser2net on some ports, not)
    };

    explicit ComPortServer(Mode mode);
    ComPortServer(Mode mode, Behaviour behaviour);
    ~ComPortServer();
    ComPortServer(const ComPortServer&) = delete;
    ComPortServer& operator=(const ComPortServer&) = delete;

    int port() const { return port_; }
    // socket://127.0.0.1:<port> or rfc2217://127.0.0.1:<port>.
    std::string url() const;

    // The data bytes received so far, once `count` have come or `timeout_ms` has passed.
    Bytes data(std::size_t count, int timeout_ms);
    // Every COM-PORT-OPTION request so far, and the values of those of one command.
    std::vector<Request> requests();
    std::vector<std::uint32_t> values_of(std::uint8_t command);
    // Waits until `count` requests of `command` have come (false after `timeout_ms`).
    bool wait_for_requests(std::uint8_t command, std::size_t count, int timeout_ms);
    // Every Telnet option command the client sent, as (verb, option) pairs.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> option_commands();
    // The raw bytes the client sent, Telnet and all.
    Bytes raw_received();

    // The rate the server's port runs at now.
    std::uint32_t baud();

    // Sends data to the client (0xFF doubled in Telnet mode), or bytes as they are.
    void send_data(const Bytes& bytes);
    void send_raw(const Bytes& bytes);
    void send_modem_state(std::uint8_t state);

    // Closes the client's connection.
    void drop();
    bool connected();
    // Waits until the client has closed its side (false after `timeout_ms`).
    bool wait_closed(int timeout_ms);

   private:
    void run();
    void take(const std::uint8_t* bytes, std::size_t count);
    void take_request(const Bytes& sub);
    void answer(std::uint8_t command, std::uint32_t value, std::size_t size);
    void write_locked(const Bytes& bytes);

    Mode mode_;
    Behaviour behaviour_;
    int listen_fd_ = -1;
    int client_fd_ = -1;
    int stop_fd_ = -1;
    int port_ = 0;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    Bytes data_;
    Bytes raw_;
    std::vector<Request> requests_;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> options_;
    bool client_closed_ = false;
    bool dropped_ = false;
    std::uint32_t current_baud_ = 0;

    // The Telnet parser's state.
    enum class State { kData, kIac, kVerb, kSb, kSbIac };
    State state_ = State::kData;
    std::uint8_t verb_ = 0;
    Bytes sub_;
};
