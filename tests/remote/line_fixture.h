// The remote operations' tests on the in-memory serial device under the virtual clock and a
// fake keyboard, with a control at the far end: the shared ScriptedControl, or ControlPeer,
// which runs the block procedure from the control's side in both directions, byte by byte as
// the PC writes. Each telegram the PC sends goes to ControlPeer's `on_telegram`, whose answer
// (if any) is sent back; `push` sends a telegram of the control's own (M_DR) as soon as the
// line is free.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/fake_keyboard.h"
#include "platform/serial_device.h"
#include "platform/serial_memory.h"
#include "platform/virtual_clock.h"
#include "remote/text_pieces.h"
#include "tests/remote/scripted_control.h"

// A text held in memory, as the DOS text reader hands it over (LF line ends); `destroyed`, when
// given, is set once the text is closed.
class TextInMemory final : public CmdTextSource {
   public:
    explicit TextInMemory(std::string text, bool* destroyed = nullptr)
        : text_(std::move(text)), destroyed_(destroyed) {}
    ~TextInMemory() override {
        if (destroyed_) *destroyed_ = true;
    }
    int next_char() override {
        if (at_ >= text_.size()) return kCmdEndOfText;
        return static_cast<unsigned char>(text_[at_++]);
    }

   private:
    std::string text_;
    std::size_t at_ = 0;
    bool* destroyed_;
};

class ControlPeer {
   public:
    explicit ControlPeer(MemorySerialDevice& device) : device_(device) {
        device_.on_write = [this](MemorySerialDevice&, const std::uint8_t* data,
                                  std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) step(data[i]);
        };
    }
    ~ControlPeer() { device_.on_write = nullptr; }
    ControlPeer(const ControlPeer&) = delete;
    ControlPeer& operator=(const ControlPeer&) = delete;

    // The answer to a telegram of the PC; none for the telegrams that get no reply.
    std::function<std::optional<Bytes>(const Bytes&)> on_telegram;

    // Every telegram the PC sent, in order.
    std::vector<Bytes> received;

    // Sends a telegram of the control's own once the line is free.
    void push(const Bytes& telegram) {
        outgoing_.push_back(telegram);
        start_sending();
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

    void start_sending() {
        if (state_ != State::Idle || outgoing_.empty()) return;
        state_ = State::AwaitReady;
        dle_ = false;
        send({kLinkEnq});
    }

    void finished_receiving() {
        received.push_back(block_);
        std::optional<Bytes> reply = on_telegram ? on_telegram(block_) : std::nullopt;
        state_ = State::Idle;
        if (reply) outgoing_.push_front(*reply);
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
                    send({kLinkDle, kLinkAck});
                    state_ = State::AwaitEot;
                } else {
                    send({kLinkNak});
                    state_ = State::AwaitStx;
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
                    send(ScriptedControl::frame(outgoing_.front()));
                    break;
                }
                dle_ = byte == kLinkDle;
                break;
            case State::AwaitAck:
                if (dle_ && byte == kLinkAck) {
                    outgoing_.pop_front();
                    state_ = State::Idle;
                    send({kLinkEot});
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

// A link connection to `Control` on COM1 at 9600 baud.
template <class Control>
class OnTheLine : public ::testing::Test {
   protected:
    void SetUp() override {
        plat_serial_install(0, &device);
        std::int32_t baud = 9600;
        ASSERT_EQ(link_open("COM1", 0, baud, 'N'), 0);
    }
    void TearDown() override {
        link_close();
        plat_serial_install(0, nullptr);
    }

    ScopedVirtualClock clock;
    ScopedFakeKeyboard keys;
    MemorySerialDevice device;
    Control control{device};
};
