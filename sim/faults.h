// Injected line faults. Every kind draws from a generator of its own, seeded from the one
// seed, so its decisions depend only on the seed and on how often that kind was asked: the
// same seed and the same traffic give the same faults.
#pragma once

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

   private:
    enum Kind { kDrop, kCorrupt, kNak, kLoseAck, kDelay, kConflict, kLosePcAck, kKindCount };
    bool chance(Kind kind, double rate);

    FaultRates rates_;
    std::mt19937_64 generators_[kKindCount];
    unsigned long pc_acks_seen_ = 0;
};
