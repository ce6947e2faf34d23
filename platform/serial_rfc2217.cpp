// SPDX-License-Identifier: Apache-2.0
#include "platform/serial_rfc2217.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <initializer_list>
#include <mutex>
#include <new>

#include "platform/event.h"
#include "platform/restore.h"
#include "platform/rfc2217_client.h"
#include "platform/serial_socket.h"

namespace {

using Setting = PlatComPortSetting;
constexpr std::size_t kBaud = static_cast<std::size_t>(Setting::kBaudRate);
constexpr std::size_t kDataSize = static_cast<std::size_t>(Setting::kDataSize);
constexpr std::size_t kParity = static_cast<std::size_t>(Setting::kParity);
constexpr std::size_t kStopSize = static_cast<std::size_t>(Setting::kStopSize);

// The command that sets each setting, and the size of its value.
constexpr PlatComPortCommand kSetCommand[kPlatComPortSettings] = {
    PlatComPortCommand::kSetBaudRate, PlatComPortCommand::kSetDataSize,
    PlatComPortCommand::kSetParity, PlatComPortCommand::kSetStopSize};
constexpr std::size_t kValueSize[kPlatComPortSettings] = {4, 1, 1, 1};

// What a setting is taken to be when the server does not say at open: 8N1.
constexpr std::uint32_t kAssumedSetting[kPlatComPortSettings] = {0, 8, kComPortParityNone, 1};

// At open, after the rate has come: how long the other answers of the first burst may take.
constexpr int kOpenAnswersMs = 1000;

// The server's data is taken in pieces of this size (the buffers are on the stack).
constexpr std::size_t kPiece = 512;

// The only line-state change the PC asks to be told: an overrun at the server's port.
constexpr std::uint8_t kLineStateMask = kComPortLineOverrun;
constexpr std::uint8_t kModemStateMask = 0xFF;

std::uint8_t parity_code(char letter) {
    return letter == 'O'   ? kComPortParityOdd
           : letter == 'E' ? kComPortParityEven
                           : kComPortParityNone;
}

char parity_letter(std::uint32_t code) {
    return code == kComPortParityOdd ? 'O' : code == kComPortParityEven ? 'E' : 'N';
}

std::uint64_t ms_from_now(int ms) {
    return plat_monotonic_ns() + static_cast<std::uint64_t>(ms) * 1000000u;
}

class Rfc2217SerialDevice final : public SocketSerialDevice {
   public:
    ~Rfc2217SerialDevice() override;

    bool open(const PlatNetAddress& address, int timeout_ms, NetOpenError& why) override;
    int set_format(const PlatLineFormat& format) override;
    int get_format(PlatLineFormat* format) override;
    int set_dtr(bool on) override;
    int set_rts(bool on) override;
    std::uint8_t modem_status() override;
    int write(const std::uint8_t* data, std::size_t count) override;
    int set_break(bool on) override;
    bool take_overrun() override;

   protected:
    void take_in(const std::uint8_t* bytes, std::size_t count, PlatFdReception& reception) override;

   private:
    // Sends one request; a change or query of a setting counts as asked for its answer.
    int send_request(PlatComPortCommand command, std::uint32_t value, std::size_t size);
    int send_setting(std::size_t setting, std::uint32_t value);
    int send_control(std::uint8_t value);

    // Whether every setting has as many answers as requests (state_lock_ held).
    bool answered(std::size_t setting) const;
    bool all_answered() const;

    // At open, in real time: reads the connection on this thread until `done` holds (with
    // state_lock_ held), the deadline passes or the connection ends.
    template <typename Done>
    bool wait_open(std::uint64_t deadline_ns, Done done);
    // After open, through the platform's wait: until every request has its answer.
    bool wait_for_answers(std::uint16_t ticks);

    // What open found; and the bytes that put it back when the program ends on a signal.
    void keep_found();
    std::size_t put_back_requests(std::uint8_t* out, bool all);
    void put_back();
    static void put_back_on_exit(void* self);

    mutable std::mutex state_lock_;  // the client, the counts and the current settings
    PlatRfc2217Client client_;
    std::uint32_t asked_[kPlatComPortSettings] = {};
    PlatEvent reported_;  // signalled after the server sent anything but data

    std::uint32_t current_[kPlatComPortSettings] = {};
    std::uint32_t found_[kPlatComPortSettings] = {};
    std::uint8_t found_outbound_flow_ = 0;
    std::uint8_t found_inbound_flow_ = 0;
    std::uint8_t found_dtr_ = 0;
    std::uint8_t found_rts_ = 0;
    // The divisor last set, as the driver gave it (1047 reads back as 1047 while the port
    // runs at 110); 0 with clock_stopped_ while the driver has stopped the clock.
    std::uint16_t divisor_ = 0;
    bool clock_stopped_ = false;
    bool break_on_ = false;
    bool found_known_ = false;  // open has read the port's settings: close puts them back

    static constexpr std::size_t kExitBytesMax = 2 + 9 * kPlatComPortRequestMax;
    std::uint8_t exit_bytes_[kExitBytesMax] = {};
    std::size_t exit_count_ = 0;
    int restore_slot_ = -1;
};

Rfc2217SerialDevice::~Rfc2217SerialDevice() {
    reception_.stop();
    put_back();
    plat_restore_unregister(restore_slot_);
}

int Rfc2217SerialDevice::send_request(PlatComPortCommand command, std::uint32_t value,
                                      std::size_t size) {
    std::uint8_t out[kPlatComPortRequestMax];
    std::size_t n = PlatRfc2217Client::request(command, value, size, out);
    return send_raw(out, n);
}

int Rfc2217SerialDevice::send_setting(std::size_t setting, std::uint32_t value) {
    {
        std::lock_guard<std::mutex> guard(state_lock_);
        ++asked_[setting];
    }
    return send_request(kSetCommand[setting], value, kValueSize[setting]);
}

int Rfc2217SerialDevice::send_control(std::uint8_t value) {
    return send_request(PlatComPortCommand::kSetControl, value, 1);
}

bool Rfc2217SerialDevice::answered(std::size_t setting) const {
    return client_.reports().answers[setting] >= asked_[setting];
}

bool Rfc2217SerialDevice::all_answered() const {
    for (std::size_t i = 0; i < kPlatComPortSettings; ++i) {
        if (!answered(i)) return false;
    }
    return true;
}

template <typename Done>
bool Rfc2217SerialDevice::wait_open(std::uint64_t deadline_ns, Done done) {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(state_lock_);
            if (done()) return true;
        }
        if (reception_.gone()) return false;
        std::uint64_t now = plat_monotonic_ns();
        if (now >= deadline_ns) return false;
        pollfd pfd{fd_, POLLIN, 0};
        int rc = poll(&pfd, 1, static_cast<int>((deadline_ns - now) / 1000000 + 1));
        if (rc > 0) reception_.read_now();
    }
}

bool Rfc2217SerialDevice::open(const PlatNetAddress& address, int timeout_ms, NetOpenError& why) {
    if (!SocketSerialDevice::open(address, timeout_ms, why)) return false;
    std::uint64_t deadline = ms_from_now(timeout_ms);
    // A server that closes the connection at once, as a rule, has given its port to another
    // client (ser2net says "Port already in use" and closes).
    auto fail = [&](int error) {
        why.busy = reception_.gone();
        why.error = why.busy ? ECONNRESET : error;
        return false;
    };

    std::uint8_t opening[PlatRfc2217Client::kOpeningSize];
    std::size_t n = 0;
    {
        std::lock_guard<std::mutex> guard(state_lock_);
        n = client_.opening(opening);
    }
    if (send_raw(opening, n) != kPlatSerialOk) return fail(ECONNRESET);
    bool decided = wait_open(
        deadline, [&] { return client_.com_port_agreed() || client_.com_port_refused(); });
    if (!decided || client_.com_port_refused()) return fail(EPROTONOSUPPORT);

    // The port's settings as found; then its own flow control off, and the reports wanted.
    for (std::size_t i = 0; i < kPlatComPortSettings; ++i) send_setting(i, kComPortQuery);
    for (std::uint8_t query : {kComPortQuery, kComPortInboundFlowQuery, kComPortDtrQuery,
                               kComPortRtsQuery, kComPortFlowNone, kComPortInboundFlowNone}) {
        send_control(query);
    }
    send_request(PlatComPortCommand::kSetModemStateMask, kModemStateMask, 1);
    send_request(PlatComPortCommand::kSetLineStateMask, kLineStateMask, 1);
    if (!wait_open(deadline, [&] { return answered(kBaud); })) return fail(EPROTONOSUPPORT);
    std::uint64_t rest = ms_from_now(kOpenAnswersMs);
    wait_open(rest < deadline ? rest : deadline, [&] { return all_answered(); });
    if (reception_.gone()) return fail(ECONNRESET);
    keep_found();
    restore_slot_ = plat_restore_register(put_back_on_exit, this);
    return true;
}

void Rfc2217SerialDevice::keep_found() {
    std::lock_guard<std::mutex> guard(state_lock_);
    const PlatComPortReports& reports = client_.reports();
    for (std::size_t i = 0; i < kPlatComPortSettings; ++i) {
        found_[i] = reports.answers[i] > 0 ? reports.value[i] : kAssumedSetting[i];
        current_[i] = found_[i];
        asked_[i] = reports.answers[i];  // an answer that never came is not waited for again
    }
    std::uint32_t baud = found_[kBaud];
    divisor_ = (baud > 0 && baud <= static_cast<std::uint32_t>(kPlatDivisorClockBaud))
                   ? static_cast<std::uint16_t>(kPlatDivisorClockBaud / baud)
                   : 0;
    found_outbound_flow_ = reports.outbound_flow;
    found_inbound_flow_ = reports.inbound_flow;
    found_dtr_ = reports.dtr;
    found_rts_ = reports.rts;
    // A line the server does not report is taken as on, as a pseudo-terminal's is.
    dtr_.store(found_dtr_ != kComPortDtrOff);
    rts_.store(found_rts_ != kComPortRtsOff);
    // An IAC SE first ends any request that a send was in the middle of at that moment.
    exit_bytes_[0] = kTelnetIac;
    exit_bytes_[1] = kTelnetSe;
    exit_count_ = 2 + put_back_requests(exit_bytes_ + 2, true);
    found_known_ = true;
}

std::size_t Rfc2217SerialDevice::put_back_requests(std::uint8_t* out, bool all) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < kPlatComPortSettings; ++i) {
        if (all || current_[i] != found_[i]) {
            n += PlatRfc2217Client::request(kSetCommand[i], found_[i], kValueSize[i], out + n);
        }
    }
    auto control = [&](std::uint8_t value) {
        n += PlatRfc2217Client::request(PlatComPortCommand::kSetControl, value, 1, out + n);
    };
    if (all || break_on_) control(kComPortBreakOff);
    if (found_outbound_flow_ != 0 && found_outbound_flow_ != kComPortFlowNone) {
        control(found_outbound_flow_);
    }
    if (found_inbound_flow_ != 0 && found_inbound_flow_ != kComPortInboundFlowNone) {
        control(found_inbound_flow_);
    }
    if (found_dtr_ != 0 && (all || dtr_.load() != (found_dtr_ == kComPortDtrOn))) {
        control(found_dtr_);
    }
    if (found_rts_ != 0 && (all || rts_.load() != (found_rts_ == kComPortRtsOn))) {
        control(found_rts_);
    }
    return n;
}

void Rfc2217SerialDevice::put_back() {
    if (fd_ < 0 || is_gone() || !found_known_) return;
    std::uint8_t out[kExitBytesMax];
    std::size_t n = 0;
    {
        std::lock_guard<std::mutex> guard(state_lock_);
        n = put_back_requests(out, false);
    }
    if (n > 0) send_raw(out, n);
}

void Rfc2217SerialDevice::put_back_on_exit(void* self) {
    // Inside a signal handler: no locks, only calls that are safe there.
    auto* device = static_cast<Rfc2217SerialDevice*>(self);
    int fd = device->fd_;
    if (fd < 0) return;
    std::uint8_t drop[256];
    while (recv(fd, drop, sizeof drop, MSG_DONTWAIT) > 0) {
    }
    ssize_t sent = send(fd, device->exit_bytes_, device->exit_count_, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;  // nothing more can be done for a connection that takes nothing now
    shutdown(fd, SHUT_WR);
}

bool Rfc2217SerialDevice::wait_for_answers(std::uint16_t ticks) {
    std::uint16_t start = plat_ticks();
    PlatWakeSources wake{.event = &reported_, .line = reception_.wake()};
    for (;;) {
        wake.event_seen = reported_.count();
        {
            std::lock_guard<std::mutex> guard(state_lock_);
            if (all_answered()) return true;
        }
        if (is_gone()) return false;
        if (static_cast<std::uint16_t>(plat_ticks() - start) >= ticks) return false;
        plat_wait(wake, start, ticks);
    }
}

int Rfc2217SerialDevice::set_format(const PlatLineFormat& format) {
    if (is_gone()) return kPlatSerialGone;
    if (format.data_bits < 5 || format.data_bits > 8 || format.stop_bits < 1 ||
        format.stop_bits > 2 ||
        (format.parity != 'N' && format.parity != 'O' && format.parity != 'E')) {
        return kPlatSerialRefused;
    }
    // A divisor of 0 stops a UART's clock: the port keeps its rate and nothing is received.
    bool stopped = format.divisor == 0;
    std::uint32_t wanted[kPlatComPortSettings] = {};
    std::uint32_t before[kPlatComPortSettings] = {};
    bool changed[kPlatComPortSettings] = {};
    {
        std::lock_guard<std::mutex> guard(state_lock_);
        for (std::size_t i = 0; i < kPlatComPortSettings; ++i) before[i] = current_[i];
    }
    wanted[kBaud] = stopped ? before[kBaud]
                            : static_cast<std::uint32_t>(kPlatDivisorClockBaud / format.divisor);
    wanted[kDataSize] = format.data_bits;
    wanted[kParity] = parity_code(format.parity);
    wanted[kStopSize] = format.stop_bits;
    bool any = false;
    for (std::size_t i = 0; i < kPlatComPortSettings; ++i) {
        changed[i] = wanted[i] != before[i];
        if (changed[i] && send_setting(i, wanted[i]) != kPlatSerialOk) return kPlatSerialGone;
        any = any || changed[i];
    }
    if (any) wait_for_answers(kRfc2217AnswerTicks);
    if (is_gone()) return kPlatSerialGone;

    bool taken = true;
    {
        std::lock_guard<std::mutex> guard(state_lock_);
        const PlatComPortReports& reports = client_.reports();
        for (std::size_t i = 0; i < kPlatComPortSettings; ++i) {
            if (!changed[i]) continue;
            if (answered(i)) {
                current_[i] = reports.value[i];
            } else {
                asked_[i] = reports.answers[i];  // a late answer is not waited for again
                // An unconfirmed rate is no rate; the rest is taken as set.
                if (i != kBaud) current_[i] = wanted[i];
            }
            taken = taken && current_[i] == wanted[i];
        }
    }
    if (!taken) {
        // The port goes back to what it had, as a tty does with a setting it cannot take.
        for (std::size_t i = 0; i < kPlatComPortSettings; ++i) {
            if (!changed[i]) continue;
            bool differs = false;
            {
                std::lock_guard<std::mutex> guard(state_lock_);
                differs = current_[i] != before[i];
                current_[i] = before[i];
            }
            if (differs) send_setting(i, before[i]);
        }
        return kPlatSerialRefused;
    }
    std::lock_guard<std::mutex> guard(state_lock_);
    clock_stopped_ = stopped;
    if (!stopped) divisor_ = format.divisor;
    return kPlatSerialOk;
}

int Rfc2217SerialDevice::get_format(PlatLineFormat* format) {
    if (format == nullptr) return kPlatSerialOk;
    std::lock_guard<std::mutex> guard(state_lock_);
    std::uint32_t baud = current_[kBaud];
    if (clock_stopped_) {
        format->divisor = 0;
    } else if (divisor_ != 0 &&
               baud == static_cast<std::uint32_t>(kPlatDivisorClockBaud / divisor_)) {
        format->divisor = divisor_;
    } else {
        // A rate above the UART clock (or none) has no divisor: it reads back as 0 baud.
        format->divisor = (baud > 0 && baud <= static_cast<std::uint32_t>(kPlatDivisorClockBaud))
                              ? static_cast<std::uint16_t>(kPlatDivisorClockBaud / baud)
                              : 0;
    }
    std::uint32_t data_bits = current_[kDataSize];
    format->data_bits =
        (data_bits >= 5 && data_bits <= 8) ? static_cast<std::uint8_t>(data_bits) : 8;
    format->parity = parity_letter(current_[kParity]);
    format->stop_bits = current_[kStopSize] == 1 ? 1 : 2;
    return kPlatSerialOk;
}

int Rfc2217SerialDevice::set_dtr(bool on) {
    if (is_gone()) return kPlatSerialGone;
    dtr_.store(on);
    return send_control(on ? kComPortDtrOn : kComPortDtrOff);
}

int Rfc2217SerialDevice::set_rts(bool on) {
    if (is_gone()) return kPlatSerialGone;
    rts_.store(on);
    return send_control(on ? kComPortRtsOn : kComPortRtsOff);
}

int Rfc2217SerialDevice::set_break(bool on) {
    if (is_gone()) return kPlatSerialGone;
    {
        std::lock_guard<std::mutex> guard(state_lock_);
        // The driver ends a break with every line setting: only a change goes to the server.
        if (break_on_ == on) return kPlatSerialOk;
        break_on_ = on;
    }
    return send_control(on ? kComPortBreakOn : kComPortBreakOff);
}

std::uint8_t Rfc2217SerialDevice::modem_status() {
    if (is_gone()) return 0;  // the connection is gone: every line is off
    std::lock_guard<std::mutex> guard(state_lock_);
    int state = client_.reports().modem_state;
    if (state < 0) return kPlatCts | kPlatDsr | kPlatDcd;
    return static_cast<std::uint8_t>(state) & (kPlatCts | kPlatDsr | kPlatRi | kPlatDcd);
}

bool Rfc2217SerialDevice::take_overrun() {
    std::lock_guard<std::mutex> guard(state_lock_);
    bool overrun = client_.reports().overrun;
    client_.reports().overrun = false;
    return overrun;
}

int Rfc2217SerialDevice::write(const std::uint8_t* data, std::size_t count) {
    std::uint8_t out[2 * kPiece];
    for (std::size_t done = 0; done < count;) {
        std::size_t piece = count - done < kPiece ? count - done : kPiece;
        std::size_t n = 0;
        {
            std::lock_guard<std::mutex> guard(state_lock_);
            n = client_.encode(data + done, piece, out);
        }
        int rc = send_raw(out, n);
        if (rc != kPlatSerialOk) return rc;
        done += piece;
    }
    if (count == 0) return is_gone() ? kPlatSerialGone : kPlatSerialOk;
    return kPlatSerialOk;
}

void Rfc2217SerialDevice::take_in(const std::uint8_t* bytes, std::size_t count,
                                  PlatFdReception& reception) {
    std::uint8_t data[kPiece];
    std::uint8_t reply[kPiece + kPlatTelnetReplySlack];
    for (std::size_t done = 0; done < count;) {
        std::size_t piece = count - done < kPiece ? count - done : kPiece;
        std::size_t data_count = 0;
        std::size_t reply_count = 0;
        bool stopped = false;
        {
            std::lock_guard<std::mutex> guard(state_lock_);
            client_.take(bytes + done, piece, data, data_count, reply, reply_count);
            stopped = clock_stopped_;
        }
        done += piece;
        if (reply_count > 0) send_raw(reply, reply_count);
        if (!stopped) reception.deliver(data, data_count);
        if (data_count != piece) reported_.signal();
    }
}

}  // namespace

SocketSerialDevice* rfc2217_serial_new() {
    return new (std::nothrow) Rfc2217SerialDevice;
}
