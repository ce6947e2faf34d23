// SPDX-License-Identifier: Apache-2.0
#include "tests/support/com_port_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

// Plays the server end of one TCP connection on 127.0.0.1. The constructor listens and starts a
// thread in run(), which accepts a single client and hands what arrives to take(). In Telnet mode
// take() separates data from protocol bytes, and take_request() records each COM-PORT request and
// replies through answer() and write_locked(). The test's thread meanwhile reads the collected
// vectors and sends bytes of its own; both threads hold mutex_ for the vectors and the
// connection's state, and changed_ wakes a waiting test.
constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253, kDont = 254;
constexpr std::uint8_t kBinary = 0, kEcho = 1, kComPort = 44;
// A reply carries the request's code plus this offset: SET-BAUD goes out as 1 and is answered as
// 101.
constexpr std::uint8_t kAnswerOffset = 100;
constexpr std::uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                       kSetControl = 5, kNotifyModemState = 7;

// What a SET-CONTROL query is answered with by a server that answers them.
std::uint8_t control_answer(std::uint8_t value) {
    // The four cases are queries and get a fixed state back; any other value is a setting and is
    // echoed as confirmed, so 8 gives 8.
    switch (value) {
        case 0:
            return 1;  // no flow control
        case 7:
            return 8;  // DTR on
        case 10:
            return 11;  // RTS on
        case 13:
            return 14;  // no inbound flow control
        default:
            return value;
    }
}

}  // namespace

ComPortServer::ComPortServer(Mode mode) : ComPortServer(mode, Behaviour{}) {}

// The rate is read from behaviour_, not from the parameter, which has been moved from by then;
// this relies on behaviour_ being declared before current_baud_.
ComPortServer::ComPortServer(Mode mode, Behaviour behaviour)
    : mode_(mode), behaviour_(std::move(behaviour)), current_baud_(behaviour_.baud) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so the kernel picks a free one and getsockname reads it back below.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listen_fd_, 4) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on a loopback port");
    }
    port_ = ntohs(address.sin_port);
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    // Started last, since run() uses the descriptors set above.
    thread_ = std::thread(&ComPortServer::run, this);
}

ComPortServer::~ComPortServer() {
    // Nobody reads the eventfd, so it stays readable and ends whichever poll run() is in. The join
    // must come before the closes, as the thread still uses these descriptors.
    eventfd_write(stop_fd_, 1);
    thread_.join();
    if (client_fd_ >= 0) close(client_fd_);
    close(listen_fd_);
    close(stop_fd_);
}

std::string ComPortServer::url() const {
    return std::string(mode_ == Mode::kRaw ? "socket" : "rfc2217") +
           "://127.0.0.1:" + std::to_string(port_);
}

// The caller holds mutex_. Loops over partial sends, and gives up without a word when there is no
// client, after a drop or on a send error. MSG_NOSIGNAL turns a closed peer into an error instead
// of a SIGPIPE that would end the test program.
void ComPortServer::write_locked(const Bytes& bytes) {
    if (client_fd_ < 0 || dropped_) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(client_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void ComPortServer::run() {
    pollfd accept_fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(accept_fds, 2, -1) <= 0 || accept_fds[1].revents) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        client_fd_ = fd;
        if (mode_ == Mode::kRfc2217) {
            // Much as ser2net opens: its own offers first, ECHO among them.
            write_locked({kIac, behaviour_.agree_com_port ? kDo : kDont, kComPort, kIac, kWill,
                          kBinary, kIac, kDo, kBinary, kIac, kWill, kEcho});
        }
        // The client gets the text and then the end of the stream. The descriptor is only shut
        // down here; the loop below closes it when recv reports the end.
        if (!behaviour_.close_at_once.empty()) {
            write_locked(Bytes(behaviour_.close_at_once.begin(), behaviour_.close_at_once.end()));
            shutdown(client_fd_, SHUT_RDWR);
            dropped_ = true;
        }
        changed_.notify_all();
    }
    std::uint8_t buffer[4096];
    for (;;) {
        // Built anew each round, so that after an interrupted poll both revents are 0 and the loop
        // just polls again.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        std::lock_guard<std::mutex> guard(mutex_);
        if (n <= 0) {
            // As a server does: the client's end closes the connection.
            close(client_fd_);
            // With -1, write_locked() sends nothing more and the destructor does not close the
            // descriptor a second time.
            client_fd_ = -1;
            client_closed_ = true;
            changed_.notify_all();
            return;
        }
        raw_.insert(raw_.end(), buffer, buffer + n);
        // After a drop, late bytes still count as raw input but are neither parsed nor answered.
        if (dropped_) continue;
        take(buffer, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
}

// The parser's state lives in members, so a sequence cut in two by recv goes on in the next call.
// In Telnet mode FF FF 61 adds the two data bytes FF 61.
void ComPortServer::take(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t b = bytes[i];
        if (mode_ == Mode::kRaw) {
            data_.push_back(b);
            continue;
        }
        switch (state_) {
            case State::kData:
                if (b == kIac) {
                    state_ = State::kIac;
                } else {
                    data_.push_back(b);
                }
                break;
            case State::kIac:
                if (b == kIac) {
                    data_.push_back(b);
                    state_ = State::kData;
                } else if (b == kSb) {
                    sub_.clear();
                    state_ = State::kSb;
                } else if (b >= kWill) {
                    verb_ = b;
                    state_ = State::kVerb;
                } else {
                    state_ = State::kData;
                }
                break;
            case State::kVerb:
                options_.emplace_back(verb_, b);
                state_ = State::kData;
                break;
            case State::kSb:
                if (b == kIac) {
                    state_ = State::kSbIac;
                } else {
                    sub_.push_back(b);
                }
                break;
            case State::kSbIac:
                if (b == kSe) {
                    take_request(sub_);
                    state_ = State::kData;
                } else {
                    sub_.push_back(b);  // a doubled 0xFF
                    state_ = State::kSb;
                }
                break;
        }
    }
}

// `sub` is what stood between IAC SB and IAC SE, with doubled 0xFF already undone: option,
// command, then the value with its high byte first. 2C 01 00 00 25 80 becomes command 1 with value
// 9600. A request is recorded before the reply is chosen, so unanswered ones are kept too.
void ComPortServer::take_request(const Bytes& sub) {
    if (sub.size() < 2 || sub[0] != kComPort) return;
    Request request{sub[1], 0};
    for (std::size_t i = 2; i < sub.size(); ++i) request.value = request.value << 8 | sub[i];
    requests_.push_back(request);
    std::uint32_t value = request.value;
    switch (request.command) {
        case kSetBaud:
            // A rate of 0 asks for the current one and changes nothing.
            if (value == 0) {
                answer(kSetBaud, current_baud_, 4);
            } else if (behaviour_.unanswered_rates.count(value) == 0) {
                // With other_rate {115200: 57600}, a request for 115200 sets and confirms 57600; a
                // rate not in the map is taken as asked.
                auto other = behaviour_.other_rate.find(value);
                current_baud_ = other != behaviour_.other_rate.end() ? other->second : value;
                answer(kSetBaud, current_baud_, 4);
            }
            break;
        case kSetDataSize:
        case kSetParity:
        case kSetStopSize: {
            // A reference, so that a new value stays in behaviour_ and a later query (value 0) is
            // answered with it.
            std::uint8_t& setting = request.command == kSetDataSize ? behaviour_.data_size
                                    : request.command == kSetParity ? behaviour_.parity
                                                                    : behaviour_.stop_size;
            if (value != 0) setting = static_cast<std::uint8_t>(value);
            answer(request.command, setting, 1);
            break;
        }
        case kSetControl:
            if (behaviour_.answer_controls) {
                answer(kSetControl, control_answer(static_cast<std::uint8_t>(value)), 1);
            }
            break;
        default:
            break;
    }
}

// Sends the low `size` bytes of `value`, high byte first, each 0xFF doubled so that it is not read
// as IAC. Command 1 with 9600 in 4 bytes goes out as FF FA 2C 65 00 00 25 80 FF F0.
void ComPortServer::answer(std::uint8_t command, std::uint32_t value, std::size_t size) {
    Bytes out{kIac, kSb, kComPort, static_cast<std::uint8_t>(command + kAnswerOffset)};
    for (std::size_t i = size; i > 0; --i) {
        std::uint8_t b = static_cast<std::uint8_t>(value >> (8 * (i - 1)));
        out.push_back(b);
        if (b == kIac) out.push_back(kIac);
    }
    out.insert(out.end(), {kIac, kSe});
    write_locked(out);
}

// Returns everything collected from the start, which may be more than `count`, or fewer bytes
// after a time-out; nothing is removed.
ComPortServer::Bytes ComPortServer::data(std::size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                      [&] { return data_.size() >= count; });
    return data_;
}

std::vector<ComPortServer::Request> ComPortServer::requests() {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

std::vector<std::uint32_t> ComPortServer::values_of(std::uint8_t command) {
    std::vector<std::uint32_t> values;
    // requests() takes the lock and returns a copy; locking mutex_ here as well would deadlock.
    for (const Request& r : requests()) {
        if (r.command == command) values.push_back(r.value);
    }
    return values;
}

// Counts over all requests since the connection began, so `count` is a running total and not the
// number still to come.
bool ComPortServer::wait_for_requests(std::uint8_t command, std::size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
        std::size_t n = 0;
        for (const Request& r : requests_) n += r.command == command;
        return n >= count;
    });
}

std::vector<std::pair<std::uint8_t, std::uint8_t>> ComPortServer::option_commands() {
    std::lock_guard<std::mutex> guard(mutex_);
    return options_;
}

ComPortServer::Bytes ComPortServer::raw_received() {
    std::lock_guard<std::mutex> guard(mutex_);
    return raw_;
}

std::uint32_t ComPortServer::baud() {
    std::lock_guard<std::mutex> guard(mutex_);
    return current_baud_;
}

void ComPortServer::send_data(const Bytes& bytes) {
    Bytes out;
    for (std::uint8_t b : bytes) {
        out.push_back(b);
        if (b == kIac && mode_ == Mode::kRfc2217) out.push_back(kIac);
    }
    send_raw(out);
}

void ComPortServer::send_raw(const Bytes& bytes) {
    std::unique_lock<std::mutex> guard(mutex_);
    // The client may not have connected yet.
    changed_.wait_for(guard, std::chrono::seconds(5), [&] { return client_fd_ >= 0; });
    write_locked(bytes);
}

void ComPortServer::send_modem_state(std::uint8_t state) {
    send_raw({kIac, kSb, kComPort, kNotifyModemState + kAnswerOffset, state, kIac, kSe});
}

void ComPortServer::drop() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only a shutdown, because run() may be polling this descriptor. Its recv then returns 0, and
    // it closes the descriptor and sets client_closed_ itself.
    if (client_fd_ >= 0) shutdown(client_fd_, SHUT_RDWR);
    dropped_ = true;
}

bool ComPortServer::connected() {
    std::lock_guard<std::mutex> guard(mutex_);
    return client_fd_ >= 0 && !dropped_ && !client_closed_;
}

bool ComPortServer::wait_closed(int timeout_ms) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                             [&] { return client_closed_; });
}
