// SPDX-License-Identifier: Apache-2.0
// The client's side of a Telnet connection (RFC 854) to a serial port server that offers the
// COM-PORT-OPTION (RFC 2217), without any I/O of its own: it separates the port's data from
// the server's Telnet commands, keeps what the server reported about its port, answers the
// server's option requests, and builds what goes to the server. The rfc2217:// serial device
// and the simulator's network line both speak through it.
//
// Options: the client offers the COM-PORT-OPTION, binary transmission both ways and
// suppressed go-aheads; it refuses every other option the server asks for or offers (ECHO
// among them), and answers a request only when it changes an option's state, so that two
// sides never answer each other for ever.
//
// Thread rules: none of its own; one object serves one connection, and its owner keeps calls
// from overlapping.
#pragma once

#include <cstddef>
#include <cstdint>

// Telnet command bytes and the options this client knows.
constexpr std::uint8_t kTelnetIac = 0xFF;
constexpr std::uint8_t kTelnetDont = 0xFE;
constexpr std::uint8_t kTelnetDo = 0xFD;
constexpr std::uint8_t kTelnetWont = 0xFC;
constexpr std::uint8_t kTelnetWill = 0xFB;
constexpr std::uint8_t kTelnetSb = 0xFA;
constexpr std::uint8_t kTelnetSe = 0xF0;
constexpr std::uint8_t kTelnetBinary = 0;
constexpr std::uint8_t kTelnetEcho = 1;
constexpr std::uint8_t kTelnetSuppressGoAhead = 3;
constexpr std::uint8_t kTelnetComPort = 44;

// The COM-PORT-OPTION commands a client sends; the server answers or reports with the same
// code plus kComPortServerOffset.
enum class PlatComPortCommand : std::uint8_t {
    kSignature = 0,
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kNotifyLineState = 6,
    kNotifyModemState = 7,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12,
};
constexpr std::uint8_t kComPortServerOffset = 100;

// A value of 0 in SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE and SET-CONTROL asks
// for the current setting instead of changing it.
constexpr std::uint8_t kComPortQuery = 0;

// SET-PARITY values.
constexpr std::uint8_t kComPortParityNone = 1;
constexpr std::uint8_t kComPortParityOdd = 2;
constexpr std::uint8_t kComPortParityEven = 3;

// SET-CONTROL values.
constexpr std::uint8_t kComPortFlowNone = 1;  // outbound, 2 and 3: XON/XOFF, hardware
constexpr std::uint8_t kComPortFlowHardware = 3;
constexpr std::uint8_t kComPortBreakOn = 5;
constexpr std::uint8_t kComPortBreakOff = 6;
constexpr std::uint8_t kComPortDtrQuery = 7;
constexpr std::uint8_t kComPortDtrOn = 8;
constexpr std::uint8_t kComPortDtrOff = 9;
constexpr std::uint8_t kComPortRtsQuery = 10;
constexpr std::uint8_t kComPortRtsOn = 11;
constexpr std::uint8_t kComPortRtsOff = 12;
constexpr std::uint8_t kComPortInboundFlowQuery = 13;
constexpr std::uint8_t kComPortInboundFlowNone = 14;  // 15 and 16: XON/XOFF, hardware
constexpr std::uint8_t kComPortInboundFlowHardware = 16;

// NOTIFY-LINESTATE: the overrun error bit.
constexpr std::uint8_t kComPortLineOverrun = 0x02;

// The longest request: the command framing and a 32-bit value whose four bytes are all 0xFF.
constexpr std::size_t kPlatComPortRequestMax = 6 + 2 * 4;
// What take() may write to `reply` beyond the number of bytes it was given: a command that
// began in an earlier call.
constexpr std::size_t kPlatTelnetReplySlack = 2;

// The port settings the server reports: each answer to a SET-BAUDRATE, SET-DATASIZE,
// SET-PARITY or SET-STOPSIZE (a change or a query) counts one for its setting.
enum class PlatComPortSetting : std::uint8_t { kBaudRate, kDataSize, kParity, kStopSize, kCount };
constexpr std::size_t kPlatComPortSettings = static_cast<std::size_t>(PlatComPortSetting::kCount);

struct PlatComPortReports {
    std::uint32_t value[kPlatComPortSettings] = {};    // the value of each setting's last answer
    std::uint32_t answers[kPlatComPortSettings] = {};  // how many answers came for each
    // The last SET-CONTROL answers in each group (0 while none came): outbound flow control
    // 1 to 3, inbound flow control 14 to 16, DTR 8 or 9, RTS 11 or 12.
    std::uint8_t outbound_flow = 0;
    std::uint8_t inbound_flow = 0;
    std::uint8_t dtr = 0;
    std::uint8_t rts = 0;
    int modem_state = -1;  // the last NOTIFY-MODEMSTATE (as the PC's modem status register)
    bool overrun = false;  // a NOTIFY-LINESTATE reported an overrun; the owner clears it
};

class PlatRfc2217Client {
   public:
    // What the client sends first: its offers and requests. Returns the number of bytes
    // written to `out`, which has room for kOpeningSize.
    static constexpr std::size_t kOpeningSize = 15;
    std::size_t opening(std::uint8_t* out);

    // Takes `count` bytes the server sent: the port's data goes to `data` (room for `count`
    // bytes), the answers to the server's option requests to `reply` (room for `count` +
    // kPlatTelnetReplySlack bytes, to be sent to the server in that order), and what the
    // server reported about its port to reports().
    void take(const std::uint8_t* in, std::size_t count, std::uint8_t* data,
              std::size_t& data_count, std::uint8_t* reply, std::size_t& reply_count);

    // Data for the port, as it goes to the server: 0xFF doubled, CR followed by NUL while the
    // client does not send binary. Returns the number of bytes written to `out` (room for
    // 2 x `count`).
    std::size_t encode(const std::uint8_t* in, std::size_t count, std::uint8_t* out) const;

    // A COM-PORT-OPTION request with a value of `size` bytes (1 or 4, big-endian; 0 for
    // none). Returns the number of bytes written to `out` (room for kPlatComPortRequestMax).
    static std::size_t request(PlatComPortCommand command, std::uint32_t value, std::size_t size,
                               std::uint8_t* out);

    // The server agreed to the COM-PORT-OPTION (DO), or refused it (DONT).
    bool com_port_agreed() const { return local_[kTelnetComPort]; }
    bool com_port_refused() const { return com_port_refused_; }
    // Whether each side sends binary: the client (the server agreed), the server (it offered).
    bool sends_binary() const { return local_[kTelnetBinary]; }
    bool receives_binary() const { return remote_[kTelnetBinary]; }

    PlatComPortReports& reports() { return reports_; }
    const PlatComPortReports& reports() const { return reports_; }

   private:
    enum class State { kData, kIac, kVerb, kSubOption, kSub, kSubIac };

    void take_verb(std::uint8_t verb, std::uint8_t option, std::uint8_t* reply,
                   std::size_t& reply_count);
    void take_subnegotiation();

    State state_ = State::kData;
    std::uint8_t verb_ = 0;
    bool after_cr_ = false;

    // The subnegotiation being read; one longer than the buffer is ignored whole.
    static constexpr std::size_t kSubMax = 16;
    std::uint8_t sub_option_ = 0;
    std::uint8_t sub_[kSubMax] = {};
    std::size_t sub_count_ = 0;
    bool sub_overlong_ = false;

    // Each option's state on the client's side (it does it) and on the server's side, and
    // whether the client asked for it and waits for the answer.
    bool local_[256] = {};
    bool remote_[256] = {};
    bool local_asked_[256] = {};
    bool remote_asked_[256] = {};
    bool com_port_refused_ = false;

    PlatComPortReports reports_;
};
