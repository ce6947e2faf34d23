// A control for tests on the in-memory serial device that answers a request with any number of
// telegrams: none, one reply, a data series telegram, or the control's own telegrams (M_TD,
// X_OK, ...) ahead of the reply. It runs the block procedure from the control's side as the PC
// writes and records every telegram the PC sends.
//
// Each request takes the next queued answer (T_OK when none is queued). Telegrams that expect
// no answer (T_BD, T_ER and the X family) are recorded but take no answer.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/serial_memory.h"
#include "tests/remote/scripted_control.h"

using Answer = std::vector<Bytes>;

inline Bytes telegram(const std::string& mnemonic, const Bytes& payload = {}) {
    Bytes all = bytes_of(mnemonic);
    all.insert(all.end(), payload.begin(), payload.end());
    return all;
}

const Bytes kTok = bytes_of("T_OK");
const Bytes kTfd = bytes_of("T_FD");
inline Bytes t_er(std::uint8_t code) {
    return {'T', '_', 'E', 'R', 1, code};
}
inline Bytes t_bd(std::uint8_t code) {
    return {'T', '_', 'B', 'D', 1, code};
}

class SeriesControl {
   public:
    explicit SeriesControl(MemorySerialDevice& device) : device_(device) {
        device_.on_write = [this](MemorySerialDevice&, const std::uint8_t* data,
                                  std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) step(data[i]);
        };
    }
    ~SeriesControl() { device_.on_write = nullptr; }

    std::vector<Bytes> requests;
    std::deque<Answer> answers;
    // Called with each telegram the PC sent, as it is received (before it is answered).
    std::function<void(const Bytes&)> on_request;

    // Queues the same answer `times` times (a series of equal telegrams).
    void answer_repeatedly(const Answer& answer, std::size_t times) {
        for (std::size_t i = 0; i < times; ++i) answers.push_back(answer);
    }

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

    static bool expects_no_answer(const Bytes& request) {
        if (request.size() < 4) return false;
        return request[0] == 'X' || std::memcmp(request.data(), "T_BD", 4) == 0 ||
               std::memcmp(request.data(), "T_ER", 4) == 0;
    }

    void send(const Bytes& bytes) { device_.inject(bytes.data(), bytes.size()); }

    // Starts sending the next telegram of the answer, or goes idle.
    void offer_next() {
        if (outgoing_.empty()) {
            state_ = State::Idle;
            return;
        }
        state_ = State::AwaitReady;
        dle_ = false;
        send({kLinkEnq});
    }

    void request_done() {
        requests.push_back(block_);
        if (on_request) on_request(block_);
        outgoing_.clear();
        if (!expects_no_answer(block_)) {
            if (answers.empty()) {
                outgoing_.push_back(kTok);
            } else {
                outgoing_.assign(answers.front().begin(), answers.front().end());
                answers.pop_front();
            }
        }
        offer_next();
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
                    bcc_ = 0;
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
                    bcc_ ^= kLinkEtx;
                    state_ = State::AwaitBcc;
                }
                break;
            case State::AwaitBcc:
                if (byte == bcc_) {
                    send({kLinkDle, kLinkAck});
                    state_ = State::AwaitEot;
                } else {
                    send({kLinkNak});
                    state_ = State::AwaitStx;
                }
                break;
            case State::AwaitEot:
                if (byte == kLinkEot) request_done();
                break;
            case State::AwaitReady:
                if (dle_ && byte == kLinkReady) {
                    state_ = State::AwaitAck;
                    dle_ = false;
                    send(ScriptedControl::frame(outgoing_.front()));
                    break;
                }
                dle_ = byte == kLinkDle;
                break;
            case State::AwaitAck:
                if (dle_ && byte == kLinkAck) {
                    outgoing_.pop_front();
                    send({kLinkEot});
                    offer_next();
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
