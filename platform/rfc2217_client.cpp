// SPDX-License-Identifier: Apache-2.0
#include "platform/rfc2217_client.h"

#include <initializer_list>

namespace {

// Translates between plain serial data and a Telnet stream that carries the COM-PORT option,
// working only on buffers the caller supplies. The opening offers and requests options and
// remembers them, so that incoming bytes can later be told apart as answers or as new requests.
// Incoming bytes run through a state machine that separates port data, option negotiation and the
// server's setting reports, and its state lasts between calls. The negotiated binary mode in turn
// decides how carriage returns are treated in each direction.
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kNul = 0x00;

// What the client does itself, and what it lets the server do.
bool local_wanted(std::uint8_t option) {
    return option == kTelnetBinary || option == kTelnetSuppressGoAhead || option == kTelnetComPort;
}
bool remote_wanted(std::uint8_t option) {
    return option == kTelnetBinary || option == kTelnetSuppressGoAhead;
}

void put_command(std::uint8_t verb, std::uint8_t option, std::uint8_t* out, std::size_t& count) {
    out[count++] = kTelnetIac;
    out[count++] = verb;
    out[count++] = option;
}

// The most significant byte comes first: 00 00 25 80 becomes 0x2580, which is 9600.
std::uint32_t big_endian(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

// Writes five commands of three bytes, so the buffer needs room for 15. An option marked as asked
// gets no further reply when the server agrees to it.
std::size_t PlatRfc2217Client::opening(std::uint8_t* out) {
    std::size_t count = 0;
    for (std::uint8_t option : {kTelnetComPort, kTelnetBinary, kTelnetSuppressGoAhead}) {
        put_command(kTelnetWill, option, out, count);
        local_asked_[option] = true;
    }
    for (std::uint8_t option : {kTelnetBinary, kTelnetSuppressGoAhead}) {
        put_command(kTelnetDo, option, out, count);
        remote_asked_[option] = true;
    }
    return count;
}

// A sequence may be cut anywhere between two calls; the state members carry it over. At most one
// data byte comes out for each byte in, but the reply can be up to two bytes longer than the
// input, as when a call brings just the option byte of a command begun earlier.
void PlatRfc2217Client::take(const std::uint8_t* in, std::size_t count, std::uint8_t* data,
                             std::size_t& data_count, std::uint8_t* reply,
                             std::size_t& reply_count) {
    data_count = 0;
    reply_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t b = in[i];
        switch (state_) {
            case State::kData:
                if (b == kTelnetIac) {
                    state_ = State::kIac;
                } else if (after_cr_ && b == kNul) {
                    after_cr_ = false;  // the NUL that a non-binary sender puts after CR
                } else {
                    data[data_count++] = b;
                    // Outside binary mode a CR is sent as CR NUL, so 0D 00 41 yields 0D 41. The
                    // flag is kept in the object because the NUL may arrive in the next call.
                    after_cr_ = b == kCr && !remote_[kTelnetBinary];
                }
                break;
            case State::kIac:
                // Set first as the default: a two-byte command ends here, and only the branches
                // for a verb or a subnegotiation move on to another state.
                state_ = State::kData;
                if (b == kTelnetIac) {
                    data[data_count++] = b;  // a doubled 0xFF is one data byte
                    after_cr_ = false;
                } else if (b >= kTelnetWill) {
                    verb_ = b;
                    state_ = State::kVerb;
                } else if (b == kTelnetSb) {
                    state_ = State::kSubOption;
                }
                // Any other command (NOP, GA, a stray SE, ...) carries nothing for the port.
                break;
            case State::kVerb:
                state_ = State::kData;
                take_verb(verb_, b, reply, reply_count);
                break;
            case State::kSubOption:
                sub_option_ = b;
                sub_count_ = 0;
                sub_overlong_ = false;
                state_ = State::kSub;
                break;
            case State::kSub:
                if (b == kTelnetIac) {
                    state_ = State::kSubIac;
                } else if (sub_count_ < kSubMax) {
                    sub_[sub_count_++] = b;
                } else {
                    // The excess is dropped but reading goes on to the closing IAC SE, so that the
                    // rest of a long subnegotiation is not taken for port data. The flag then
                    // keeps the cut-off content from being interpreted.
                    sub_overlong_ = true;
                }
                break;
            case State::kSubIac:
                if (b == kTelnetSe) {
                    state_ = State::kData;
                    if (!sub_overlong_) take_subnegotiation();
                } else if (b == kTelnetIac) {
                    state_ = State::kSub;
                    if (sub_count_ < kSubMax) {
                        sub_[sub_count_++] = b;
                    } else {
                        sub_overlong_ = true;
                    }
                } else {
                    // A command inside a subnegotiation ends it unfinished: drop it.
                    state_ = State::kData;
                }
                break;
        }
    }
}

// WILL and WONT speak of the server's side, DO and DONT of this client's side, so the verb picks
// which pair of tables applies. Replies are sent only for a change or a refusal, because answering
// a confirmation could make both ends acknowledge each other forever.
void PlatRfc2217Client::take_verb(std::uint8_t verb, std::uint8_t option, std::uint8_t* reply,
                                  std::size_t& reply_count) {
    bool will = verb == kTelnetWill || verb == kTelnetWont;
    bool* enabled = will ? remote_ : local_;
    bool* asked = will ? remote_asked_ : local_asked_;
    bool wanted = will ? remote_wanted(option) : local_wanted(option);
    bool positive = verb == kTelnetWill || verb == kTelnetDo;
    std::uint8_t yes = will ? kTelnetDo : kTelnetWill;
    std::uint8_t no = will ? kTelnetDont : kTelnetWont;

    bool was_asked = asked[option];
    // Either answer settles the request, so a later command for this option counts as the server's
    // own.
    asked[option] = false;
    if (positive) {
        if (enabled[option]) return;  // already in that state: no answer
        if (!wanted) {
            put_command(no, option, reply, reply_count);
            return;
        }
        enabled[option] = true;
        // After the opening's WILL, a DO is the server's agreement and needs no reply; a DO that
        // was not asked for is answered with WILL.
        if (!was_asked) put_command(yes, option, reply, reply_count);
        return;
    }
    // WONT or DONT: the option is off; confirm only a change of an option that was on.
    if (!will && option == kTelnetComPort) com_port_refused_ = true;
    if (!enabled[option]) return;
    enabled[option] = false;
    put_command(no, option, reply, reply_count);
}

void PlatRfc2217Client::take_subnegotiation() {
    if (sub_option_ != kTelnetComPort || sub_count_ == 0) return;
    // The server answers with the client's command number plus the offset; smaller numbers are
    // dropped, which also keeps the subtraction from going below zero.
    if (sub_[0] < kComPortServerOffset) return;  // not a server's answer or report
    auto command = static_cast<PlatComPortCommand>(sub_[0] - kComPortServerOffset);
    const std::uint8_t* value = sub_ + 1;
    std::size_t size = sub_count_ - 1;
    // Stores a value only when its length is exactly the expected one. The answer count rises even
    // if the value is the same as before, so a repeated answer still shows.
    auto keep = [&](PlatComPortSetting setting, std::size_t expected) {
        if (size != expected) return;
        auto i = static_cast<std::size_t>(setting);
        reports_.value[i] = big_endian(value, size);
        ++reports_.answers[i];
    };
    switch (command) {
        case PlatComPortCommand::kSetBaudRate:
            keep(PlatComPortSetting::kBaudRate, 4);
            break;
        case PlatComPortCommand::kSetDataSize:
            keep(PlatComPortSetting::kDataSize, 1);
            break;
        case PlatComPortCommand::kSetParity:
            keep(PlatComPortSetting::kParity, 1);
            break;
        case PlatComPortCommand::kSetStopSize:
            keep(PlatComPortSetting::kStopSize, 1);
            break;
        // One command reports several independent things, and the value itself tells which; a
        // report about DTR leaves the RTS and flow fields alone.
        case PlatComPortCommand::kSetControl: {
            if (size != 1) break;
            std::uint8_t v = value[0];
            if (v >= kComPortFlowNone && v <= kComPortFlowHardware) reports_.outbound_flow = v;
            if (v == kComPortDtrOn || v == kComPortDtrOff) reports_.dtr = v;
            if (v == kComPortRtsOn || v == kComPortRtsOff) reports_.rts = v;
            if (v >= kComPortInboundFlowNone && v <= kComPortInboundFlowHardware) {
                reports_.inbound_flow = v;
            }
            break;
        }
        case PlatComPortCommand::kNotifyLineState:
            // Only ever set here, so an overrun stays noted when later line states come without
            // that bit.
            if (size == 1 && (value[0] & kComPortLineOverrun)) reports_.overrun = true;
            break;
        case PlatComPortCommand::kNotifyModemState:
            if (size == 1) reports_.modem_state = value[0];
            break;
        default:
            break;  // the signature, flow suspension, masks and purges change nothing here
    }
}

// The output may need twice the input's size. Outside binary mode 0D FF 41 becomes 0D 00 FF FF 41;
// in binary mode the CR goes out alone.
std::size_t PlatRfc2217Client::encode(const std::uint8_t* in, std::size_t count,
                                      std::uint8_t* out) const {
    std::size_t n = 0;
    bool binary = local_[kTelnetBinary];
    for (std::size_t i = 0; i < count; ++i) {
        out[n++] = in[i];
        if (in[i] == kTelnetIac) {
            out[n++] = kTelnetIac;
        } else if (in[i] == kCr && !binary) {
            out[n++] = kNul;
        }
    }
    return n;
}

// Sends the low `size` bytes of the value, highest first. With a size of 4 the result takes 10
// bytes, or up to 14 when value bytes are doubled.
std::size_t PlatRfc2217Client::request(PlatComPortCommand command, std::uint32_t value,
                                       std::size_t size, std::uint8_t* out) {
    std::size_t n = 0;
    out[n++] = kTelnetIac;
    out[n++] = kTelnetSb;
    out[n++] = kTelnetComPort;
    out[n++] = static_cast<std::uint8_t>(command);
    for (std::size_t i = size; i > 0; --i) {
        std::uint8_t b = static_cast<std::uint8_t>(value >> (8 * (i - 1)));
        out[n++] = b;
        // An undoubled 0xFF in the value would be read as the start of a command and break off the
        // subnegotiation.
        if (b == kTelnetIac) out[n++] = kTelnetIac;
    }
    out[n++] = kTelnetIac;
    out[n++] = kTelnetSe;
    return n;
}
