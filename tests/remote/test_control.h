// SPDX-License-Identifier: Apache-2.0
// The control at the far end of the in-memory line for the remote operations' tests. It runs
// the block procedure from the control's side in both directions, byte by byte as the PC
// writes, records every telegram the PC sends and answers it with any number of telegrams:
// none (a telegram left unanswered), one reply, the pieces of a series one per T_OK, or the
// control's own telegrams (M_TD, X_OK, M_SC ...) ahead of the reply.
//
// The answer to a telegram comes from `answer` when it is set; otherwise the next queued
// entry of `answers` is taken (T_OK when none is left), and T_BD, T_ER, T_FD and the X family,
// which the control never answers, take none. `push` sends a telegram of the control's own as soon
// as the line is free.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/serial_memory.h"
#include "testkit/bytes.h"

// The telegrams that answer one telegram of the PC, sent in this order.
using Answer = std::vector<Bytes>;

inline Bytes telegram(const std::string& mnemonic, const Bytes& payload = {}) {
    return concat({bytes_of(mnemonic), payload});
}

const Bytes kTok = bytes_of("T_OK");
const Bytes kTfd = bytes_of("T_FD");

// An error telegram of class 1 with its code: the control's refusal, the PC's break-off.
inline Bytes t_er(std::uint8_t code) {
    return {'T', '_', 'E', 'R', 1, code};
}
inline Bytes t_bd(std::uint8_t code) {
    return {'T', '_', 'B', 'D', 1, code};
}

class TestControl {
   public:
    explicit TestControl(MemorySerialDevice& device) : device_(device) {
        device_.on_write = [this](MemorySerialDevice&, const std::uint8_t* data,
                                  std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) step(data[i]);
        };
    }
    ~TestControl() { device_.on_write = nullptr; }
    TestControl(const TestControl&) = delete;
    TestControl& operator=(const TestControl&) = delete;

    // Every telegram the PC sent, in order.
    std::vector<Bytes> received;
    // The answers, one taken for each telegram of the PC that expects an answer.
    std::deque<Answer> answers;
    // When set, answers every telegram of the PC in place of `answers` (empty: no answer).
    std::function<Answer(const Bytes& telegram)> answer;
    // Runs with each telegram of the PC once it is complete, before it is answered.
    std::function<void(const Bytes& telegram)> on_received;
    // Runs after each telegram of the control, once the PC has acknowledged it, so a test can
    // change the line (pull the adapter out) at a chosen point.
    std::function<void(const Bytes& telegram)> after_sent;

    // Sends a telegram of the control's own once the line is free.
    void push(const Bytes& telegram) {
        outgoing_.push_back(telegram);
        start_sending();
    }

    // The mnemonics of the telegrams received, in order (for checking the order of a series).
    std::vector<std::string> mnemonics() const {
        std::vector<std::string> names;
        for (const Bytes& t : received) names.push_back(mnemonic_of(t));
        return names;
    }

    // The telegrams received as text, the mnemonic and the payload in hex: "R_SD 07", "T_OK",
    // "T_BD 016f".
    std::vector<std::string> log() const {
        static const char digits[] = "0123456789abcdef";
        std::vector<std::string> lines;
        for (const Bytes& t : received) {
            std::string line = mnemonic_of(t);
            if (t.size() > kMnemonicLength) line += ' ';
            for (std::size_t i = kMnemonicLength; i < t.size(); ++i) {
                line += digits[t[i] >> 4];
                line += digits[t[i] & 15];
            }
            lines.push_back(line);
        }
        return lines;
    }

    // A telegram as a block on the wire: DLE STX, the bytes with DLE doubled, DLE ETX, BCC.
    static Bytes frame(const Bytes& telegram) {
        Bytes block{kLinkDle, kLinkStx};
        std::uint8_t bcc = kLinkEtx;
        for (std::uint8_t b : telegram) {
            bcc ^= b;
            block.push_back(b);
            if (b == kLinkDle) block.push_back(b);
        }
        block.insert(block.end(), {kLinkDle, kLinkEtx, bcc});
        return block;
    }

   private:
    static constexpr std::size_t kMnemonicLength = 4;

    enum class State {
        Idle,        // the line is free
        AwaitStx,    // ready sent: the PC's block comes
        InBlock,     // the block's bytes
        AfterDle,    // a DLE within the block: doubled, or the end
        AwaitBcc,    // DLE ETX seen
        AwaitEot,    // the block acknowledged
        AwaitReady,  // ENQ sent: the PC's ready comes
        AwaitAck,    // the block sent: the PC's acknowledgement comes
    };

    static std::string mnemonic_of(const Bytes& t) {
        return std::string(t.begin(), t.begin() + std::min(kMnemonicLength, t.size()));
    }

    static bool expects_no_answer(const Bytes& t) {
        if (t.size() < kMnemonicLength) return false;
        return t[0] == 'X' || std::memcmp(t.data(), "T_BD", kMnemonicLength) == 0 ||
               std::memcmp(t.data(), "T_ER", kMnemonicLength) == 0 ||
               std::memcmp(t.data(), "T_FD", kMnemonicLength) == 0;
    }

    Answer answer_to(const Bytes& t) {
        if (answer) return answer(t);
        if (expects_no_answer(t)) return {};
        if (answers.empty()) return {kTok};
        Answer next = answers.front();
        answers.pop_front();
        return next;
    }

    void send(const Bytes& bytes) { device_.inject(bytes.data(), bytes.size()); }

    // Offers the next telegram to send, or leaves the line free.
    void start_sending() {
        if (state_ != State::Idle || outgoing_.empty()) return;
        state_ = State::AwaitReady;
        dle_ = false;
        send({kLinkEnq});
    }

    // The PC's transfer is over: its telegram is answered ahead of anything already queued.
    void finished_receiving() {
        state_ = State::Idle;
        if (on_received) on_received(received.back());
        Answer reply = answer_to(received.back());
        outgoing_.insert(outgoing_.begin(), reply.begin(), reply.end());
        start_sending();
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
                    received.push_back(block_);
                    send({kLinkDle, kLinkAck});
                    state_ = State::AwaitEot;
                } else {
                    send({kLinkNak});
                    state_ = State::AwaitStx;
                    dle_ = false;
                }
                break;
            case State::AwaitEot:
                if (byte == kLinkEot) finished_receiving();
                break;
            case State::AwaitReady:
                // An ENQ of the PC here is a conflict: the PC gives way and answers ours.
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
                    state_ = State::Idle;
                    send({kLinkEot});
                    if (after_sent) after_sent(sent);
                    start_sending();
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
