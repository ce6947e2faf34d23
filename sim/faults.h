// SPDX-License-Identifier: Apache-2.0
// Injected line faults. Every kind draws from a generator of its own, seeded from the one
// seed, so its decisions depend only on the seed and on how often that kind was asked: the
// same seed and the same traffic give the same faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "sim/options.h"

class FaultInjector {
   public:
    FaultInjector(const FaultRates& rates, std::uint64_t seed);

    // A byte on the line is lost.
    bool drop();
    // A byte on the line gets wrong bits: returns true and changes `byte`.
    bool corrupt(std::uint8_t& byte);
    // A good block is refused with NAK.
    bool nak();
    // The acknowledgement of a good block is lost.
    bool lose_ack();
    // The milliseconds to wait before an answer (0 for none).
    int delay_ms();
    // The control starts a block of its own when the PC sends ENQ.
    bool conflict();
    // The PC's acknowledgement of a block the control sent is lost. Every call counts one
    // acknowledgement, so lose_pc_ack_at picks exactly one of them.
    bool lose_pc_ack();
    // One chance of a fault of `kind` in the blocks of `side`: true when the byte (or bytes)
    // of that kind are lost. Every call counts one chance, so the rule's numbers pick exactly
    // those chances.
    bool frame_fault(FrameFault kind, FaultSide side);
    // True when the fault of `kind` is set for `side` at all.
    bool frame_fault_active(FrameFault kind, FaultSide side) const;

   private:
    // The generators of the frame faults follow these, one for each kind and side, so that
    // the decisions of the kinds before them stay those of the same seed.
    enum Kind { kDrop, kCorrupt, kNak, kLoseAck, kDelay, kConflict, kLosePcAck, kFrameFirst };
    static constexpr std::size_t kGenerators = kFrameFirst + kFrameFaultKinds * kFaultSides;
    bool chance(std::size_t generator, double rate);
    static std::size_t frame_index(FrameFault kind, FaultSide side);

    FaultRates rates_;
    std::mt19937_64 generators_[kGenerators];
    unsigned long pc_acks_seen_ = 0;
    unsigned long frame_chances_[kFrameFaultKinds * kFaultSides] = {};
};
