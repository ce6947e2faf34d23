// SPDX-License-Identifier: Apache-2.0
// The far end of the line for link tests: a scripted control on the in-memory device.
//
// A script is a list of steps. An `on` step waits until the PC has sent exactly the given
// bytes (next in the stream) and answers after a delay in ticks of the virtual clock; a
// `then` step sends on its own, a delay after the step before it was done. Every byte the PC
// sends is logged with its virtual time, so tests can check pauses and time-outs exactly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/serial_memory.h"
#include "platform/virtual_clock.h"
#include "testkit/bytes.h"

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::string hex(const Bytes& bytes) {
    std::string text;
    char cell[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        text += cell;
    }
    return text;
}

// A telegram as a block on the wire: DLE STX, the bytes with DLE doubled, DLE ETX, BCC.
inline Bytes frame(const Bytes& telegram) {
    Bytes wire = {kLinkDle, kLinkStx};
    std::uint8_t bcc = kLinkEtx;
    for (std::uint8_t b : telegram) {
        bcc ^= b;
        wire.push_back(b);
        if (b == kLinkDle) wire.push_back(kLinkDle);
    }
    wire.insert(wire.end(), {kLinkDle, kLinkEtx, bcc});
    return wire;
}

const Bytes kEnq = {kLinkEnq};
const Bytes kEot = {kLinkEot};
const Bytes kNak = {kLinkNak};
const Bytes kReady = {kLinkDle, kLinkReady};
const Bytes kAck = {kLinkDle, kLinkAck};

class ScriptedPeer {
   public:
    struct SentByte {
        std::uint64_t at_ns;
        std::uint8_t byte;
    };

    ScriptedPeer(MemorySerialDevice& device, VirtualClock& clock) : device_(device), clock_(clock) {
        device_.on_write = [this](MemorySerialDevice&, const std::uint8_t* data,
                                  std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                log_.push_back({clock_.now_ns(), data[i]});
                pending_.push_back(data[i]);
            }
            advance();
        };
    }
    ~ScriptedPeer() {
        device_.on_write = nullptr;
        *alive_ = false;  // answers still scheduled on the clock are dropped
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // When the PC has sent `expect`, answer `reply` after `delay` ticks.
    ScriptedPeer& on(const Bytes& expect, const Bytes& reply = {}, std::uint32_t delay = 0) {
        steps_.push_back({false, expect, reply, delay});
        advance();
        return *this;
    }

    // Sends `reply` `delay` ticks after the step before was done.
    ScriptedPeer& then(const Bytes& reply, std::uint32_t delay = 0) {
        steps_.push_back({true, {}, reply, delay});
        advance();
        return *this;
    }

    // The control takes a telegram of the PC, as its receiving side does.
    ScriptedPeer& receives(const Bytes& telegram) {
        on(kEnq, kReady).on(frame(telegram), kAck);
        return on(kEot);
    }

    // The control sends a telegram `delay` ticks after the step before, as its sending side
    // does.
    ScriptedPeer& sends(const Bytes& telegram, std::uint32_t delay = 0) {
        then(kEnq, delay).on(kReady, frame(telegram));
        return on(kAck, kEot);
    }

    // True when every step ran and the PC sent nothing the script did not expect.
    bool finished() const { return failure_.empty() && next_ == steps_.size() && !waiting_; }
    const std::string& failure() const { return failure_; }
    // What the PC sent after the last step or while a step was still waiting for it.
    const Bytes& unmatched() const { return pending_; }

    Bytes sent() const {
        Bytes all;
        for (const SentByte& s : log_) all.push_back(s.byte);
        return all;
    }
    const std::vector<SentByte>& log() const { return log_; }
    // Virtual time at which the PC sent the `n`th byte.
    std::uint64_t sent_at(std::size_t n) const { return log_.at(n).at_ns; }
    // Tick numbers between two byte times.
    static double ticks_between(std::uint64_t from_ns, std::uint64_t to_ns) {
        return static_cast<double>(to_ns - from_ns) / static_cast<double>(plat_ticks_to_ns(1));
    }

   private:
    struct Step {
        bool spontaneous;
        Bytes expect;
        Bytes reply;
        std::uint32_t delay;
    };

    void deliver_later(const Bytes& reply, std::uint32_t delay, bool then_advance) {
        clock_.schedule_after_ticks(delay, [this, alive = alive_, reply, then_advance] {
            if (!*alive) return;
            if (!reply.empty()) device_.inject(reply.data(), reply.size());
            if (then_advance) {
                waiting_ = false;
                ++next_;
                advance();
            }
        });
    }

    void advance() {
        while (failure_.empty() && !waiting_ && next_ < steps_.size()) {
            const Step& step = steps_[next_];
            if (step.spontaneous) {
                waiting_ = true;
                deliver_later(step.reply, step.delay, true);
                return;
            }
            if (pending_.size() < step.expect.size()) return;
            Bytes head(pending_.begin(), pending_.begin() + step.expect.size());
            if (head != step.expect) {
                failure_ = "step " + std::to_string(next_) + ": expected " + hex(step.expect) +
                           "got " + hex(pending_);
                return;
            }
            pending_.erase(pending_.begin(), pending_.begin() + step.expect.size());
            ++next_;
            if (!step.reply.empty()) deliver_later(step.reply, step.delay, false);
        }
    }

    MemorySerialDevice& device_;
    VirtualClock& clock_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool waiting_ = false;
    Bytes pending_;
    std::vector<SentByte> log_;
    std::string failure_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
