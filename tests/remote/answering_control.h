// A control for tests on the in-memory serial device. It runs the block procedure from
// the control's side, byte by byte as the PC writes, and hands each telegram it receives to
// `answer`, which returns the telegrams to send back: none (the PC's T_OK after a series'
// last telegram, its T_BD), one (the next piece of a series), or more (an unsolicited
// telegram before the answer). After each telegram it has sent, `after_sent` runs, so a test
// can change the line (pull the adapter out) at a chosen point.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/serial_memory.h"
#include "tests/remote/scripted_control.h"

// An S_SD telegram: the mnemonic, the kind byte and the pixel code.
inline Bytes screen_data_of(std::uint8_t kind, const Bytes& code) {
    Bytes telegram = bytes_of("S_SD");
    telegram.push_back(kind);
    telegram.insert(telegram.end(), code.begin(), code.end());
    return telegram;
}

class AnsweringControl {
   public:
    explicit AnsweringControl(MemorySerialDevice& device) : device_(device) {
        device_.on_write = [this](MemorySerialDevice&, const std::uint8_t* data,
                                  std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) step(data[i]);
        };
    }
    ~AnsweringControl() { device_.on_write = nullptr; }
    AnsweringControl(const AnsweringControl&) = delete;
    AnsweringControl& operator=(const AnsweringControl&) = delete;

    std::function<std::vector<Bytes>(const Bytes& telegram)> answer;
    std::function<void(const Bytes& telegram)> after_sent;

    // Every telegram received from the PC, in order.
    std::vector<Bytes> received;

    // A telegram as a block on the wire: DLE STX, the bytes with DLE doubled, DLE ETX, BCC.
    static Bytes frame(const Bytes& telegram) { return ScriptedControl::frame(telegram); }

   private:
    enum class State {
        Idle,
        AwaitStx,
        InBlock,
        AfterDle,
        AwaitBcc,
        AwaitEot,
        AwaitReady,
        AwaitAck
    };

    void send(const Bytes& bytes) { device_.inject(bytes.data(), bytes.size()); }

    void start_next() {
        if (outgoing_.empty()) {
            state_ = State::Idle;
            return;
        }
        state_ = State::AwaitReady;
        dle_ = false;
        send({kLinkEnq});
    }

    void step(std::uint8_t byte) {
        switch (state_) {
            case State::Idle:
                if (byte == kLinkEnq) {
                    send({kLinkDle, kLinkReady});
                    state_ = State::AwaitStx;
                    dle_ = false;
                }
                break;
            case State::AwaitStx:
                if (dle_ && byte == kLinkStx) {
                    block_.clear();
                    bcc_ = kLinkEtx;
                    state_ = State::InBlock;
                }
                dle_ = byte == kLinkDle;
                break;
            case State::InBlock:
                if (byte == kLinkDle) {
                    state_ = State::AfterDle;
                } else {
                    take(byte);
                }
                break;
            case State::AfterDle:
                if (byte == kLinkDle) {
                    take(byte);
                    state_ = State::InBlock;
                } else if (byte == kLinkEtx) {
                    state_ = State::AwaitBcc;
                }
                break;
            case State::AwaitBcc:
                if (byte == bcc_) {
                    received.push_back(block_);
                    send({kLinkDle, kLinkAck});
                    state_ = State::AwaitEot;
                } else {
                    send({kLinkNak});
                    state_ = State::AwaitStx;
                }
                break;
            case State::AwaitEot:
                if (byte == kLinkEot) {
                    if (answer) {
                        for (Bytes& t : answer(received.back())) outgoing_.push_back(t);
                    }
                    start_next();
                }
                break;
            case State::AwaitReady:
                if (dle_ && byte == kLinkReady) {
                    state_ = State::AwaitAck;
                    dle_ = false;
                    send(frame(outgoing_.front()));
                    break;
                }
                dle_ = byte == kLinkDle;
                break;
            case State::AwaitAck:
                if (dle_ && byte == kLinkAck) {
                    Bytes sent = outgoing_.front();
                    outgoing_.pop_front();
                    send({kLinkEot});
                    if (after_sent) after_sent(sent);
                    start_next();
                    break;
                }
                dle_ = byte == kLinkDle;
                break;
        }
    }

    void take(std::uint8_t byte) {
        block_.push_back(byte);
        bcc_ ^= byte;
    }

    MemorySerialDevice& device_;
    State state_ = State::Idle;
    bool dle_ = false;
    Bytes block_;
    std::uint8_t bcc_ = 0;
    std::deque<Bytes> outgoing_;
};

// Serves screen dumps: R_SD starts the series anew, each T_OK takes the next telegram, T_FD
// follows the last; a T_BD ends the series without an answer. `first_answer`, when not empty,
// replaces the answer to R_SD (a refusal, an early T_FD).
class ScreenControl : public AnsweringControl {
   public:
    explicit ScreenControl(MemorySerialDevice& device) : AnsweringControl(device) {
        answer = [this](const Bytes& t) { return answer_to(t); };
    }

    std::vector<Bytes> series;
    std::vector<Bytes> first_answer;
    // Telegrams to send before the series' telegram number `n` (0 is the first).
    std::size_t extra_before = SIZE_MAX;
    std::vector<Bytes> extra;
    // Mnemonics and payloads of the telegrams received, as text: "R_SD 07", "T_OK", "T_BD 016f".
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        for (const Bytes& t : received) {
            std::string line(t.begin(), t.begin() + std::min<std::size_t>(4, t.size()));
            if (t.size() > 4) line += ' ';
            for (std::size_t i = 4; i < t.size(); ++i) {
                static const char digits[] = "0123456789abcdef";
                line += digits[t[i] >> 4];
                line += digits[t[i] & 15];
            }
            lines.push_back(line);
        }
        return lines;
    }

   private:
    std::vector<Bytes> answer_to(const Bytes& t) {
        std::string mnemonic(t.begin(), t.begin() + std::min<std::size_t>(4, t.size()));
        if (mnemonic == "R_SD") {
            next_ = 0;
            if (!first_answer.empty()) return first_answer;
            return piece();
        }
        if (mnemonic == "T_OK" && next_ <= series.size()) return piece();
        return {};  // T_BD, or a T_OK after the series
    }

    std::vector<Bytes> piece() {
        std::vector<Bytes> out;
        if (next_ == extra_before) out = extra;
        out.push_back(next_ < series.size() ? series[next_] : bytes_of("T_FD"));
        ++next_;
        return out;
    }

    std::size_t next_ = 0;
};
