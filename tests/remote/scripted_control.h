// A control for tests on the in-memory serial device: it runs the block procedure from the
// control's side, byte by byte as the PC writes, records each request telegram it receives and
// answers it with the next queued reply (T_OK when none is queued).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/serial_memory.h"
#include "tests/support/bytes.h"

// Plays both halves of the block procedure in one state machine that advances only on bytes
// written to the device: step() takes them one at a time and injects the control's side for the PC
// to read. A request runs from ENQ through the framed block and its BCC to EOT. Then the roles
// turn: the control sends ENQ itself, sends one framed reply on DLE and the ready byte, and closes
// with EOT once that is acknowledged. Replies can be queued until the PC signals ready for them.
class ScriptedControl {
   public:
    explicit ScriptedControl(MemorySerialDevice& device) : device_(device) {
        // The callback holds this, so the object must stay at its address while the hook is
        // installed, and the device must outlive it.
        device_.on_write = [this](MemorySerialDevice&, const std::uint8_t* data,
                                  std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) step(data[i]);
        };
    }
    ~ScriptedControl() { device_.on_write = nullptr; }

    // The request telegrams received, in order.
    std::vector<Bytes> requests;
    // The replies to send, one per request.
    std::deque<Bytes> replies;

    static Bytes error_reply(std::uint8_t code) { return {'T', '_', 'E', 'R', 1, code}; }

    // The framed block of a telegram: DLE STX, the bytes with DLE doubled, DLE ETX, BCC.
    static Bytes frame(const Bytes& telegram) {
        Bytes block{kLinkDle, kLinkStx};
        std::uint8_t bcc = 0;
        for (std::uint8_t b : telegram) {
            // The check byte takes each telegram byte once, before doubling, and the closing ETX,
            // but no framing DLE or STX. For T_OK, 0x54 ^ 0x5F ^ 0x4F ^ 0x4B is 0x0F, and ETX
            // (0x03) makes it 0x0C.
            bcc ^= b;
            block.push_back(b);
            if (b == kLinkDle) block.push_back(b);
        }
        bcc ^= kLinkEtx;
        block.insert(block.end(), {kLinkDle, kLinkEtx, bcc});
        return block;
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

    void send(const Bytes& bytes) { device_.inject(bytes.data(), bytes.size()); }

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
                // STX counts only directly after a DLE, so dle_ is tested before it is updated for
                // the current byte.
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
                // Inside the block a DLE has no meaning until the next byte: a second DLE is one
                // data byte, ETX ends the block.
                if (byte == kLinkDle) {
                    take(byte);
                    state_ = State::InBlock;
                } else if (byte == kLinkEtx) {
                    bcc_ ^= kLinkEtx;
                    state_ = State::AwaitBcc;
                }
                break;
            case State::AwaitBcc:
                // Only a block whose BCC matches is recorded. After a NAK the sender repeats from
                // DLE STX, with no new ENQ.
                if (byte == bcc_) {
                    requests.push_back(block_);
                    send({kLinkDle, kLinkAck});
                    state_ = State::AwaitEot;
                } else {
                    send({kLinkNak});
                    state_ = State::AwaitStx;
                }
                break;
            case State::AwaitEot:
                if (byte == kLinkEot) {
                    state_ = State::AwaitReady;
                    dle_ = false;
                    send({kLinkEnq});
                }
                break;
            case State::AwaitReady:
                if (dle_ && byte == kLinkReady) {
                    Bytes reply = bytes_of("T_OK");
                    if (!replies.empty()) {
                        reply = replies.front();
                        replies.pop_front();
                    }
                    state_ = State::AwaitAck;
                    dle_ = false;
                    send(frame(reply));
                    break;
                }
                dle_ = byte == kLinkDle;
                break;
            case State::AwaitAck:
                if (dle_ && byte == kLinkAck) {
                    state_ = State::Idle;
                    send({kLinkEot});
                    break;
                }
                dle_ = byte == kLinkDle;
                break;
        }
    }

    // Gets each byte with its doubling already removed, so bcc_ is summed just as frame() does it.
    void take(std::uint8_t byte) {
        block_.push_back(byte);
        bcc_ ^= byte;
    }

    MemorySerialDevice& device_;
    State state_ = State::Idle;
    bool dle_ = false;
    Bytes block_;
    std::uint8_t bcc_ = 0;
};
