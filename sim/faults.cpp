// SPDX-License-Identifier: Apache-2.0
#include "sim/faults.h"

#include <algorithm>

FaultInjector::FaultInjector(const FaultRates& rates, std::uint64_t seed) : rates_(rates) {
    for (std::size_t kind = 0; kind < kGenerators; ++kind) {
        // seed_seq works on 32-bit words, so the seed goes in as two halves; the kind as third
        // word sets the generators apart.
        std::seed_seq sequence{static_cast<std::uint32_t>(seed),
                               static_cast<std::uint32_t>(seed >> 32),
                               static_cast<std::uint32_t>(kind)};
        generators_[kind].seed(sequence);
    }
}

bool FaultInjector::chance(std::size_t kind, double rate) {
    // Nothing is drawn for a rate of 0, so the generator stays where it is.
    if (rate <= 0.0) return false;
    // 53 random bits as a number in [0, 1), the same on every platform.
    double draw = static_cast<double>(generators_[kind]() >> 11) * 0x1.0p-53;
    // The draw stays below 1, so a rate of 1 always hits; at 0.25 a draw of 0.2 hits and 0.25 does
    // not.
    return draw < rate;
}

bool FaultInjector::drop() {
    return chance(kDrop, rates_.drop);
}

bool FaultInjector::corrupt(std::uint8_t& byte) {
    if (!chance(kCorrupt, rates_.corrupt)) return false;
    // Flip at least one bit.
    std::uint8_t mask = static_cast<std::uint8_t>(generators_[kCorrupt]() % 255 + 1);
    // The mask lies in 1 to 255, so the XOR always changes the byte: a random 510 gives mask 1,
    // which turns 0x41 into 0x40.
    byte = static_cast<std::uint8_t>(byte ^ mask);
    return true;
}

bool FaultInjector::nak() {
    return chance(kNak, rates_.nak);
}

bool FaultInjector::lose_ack() {
    return chance(kLoseAck, rates_.lose_ack);
}

int FaultInjector::delay_ms() {
    return chance(kDelay, rates_.delay) ? rates_.delay_ms : 0;
}

bool FaultInjector::conflict() {
    return chance(kConflict, rates_.conflict);
}

bool FaultInjector::lose_pc_ack() {
    ++pc_acks_seen_;
    // The generator is asked every time, so that the numbered fault does not shift the
    // decisions of the rate.
    const bool drawn = chance(kLosePcAck, rates_.lose_pc_ack);
    // Counting starts at 1, so a lose_pc_ack_at of 3 hits the third call.
    return drawn || pc_acks_seen_ == rates_.lose_pc_ack_at;
}

std::size_t FaultInjector::frame_index(FrameFault kind, FaultSide side) {
    // With two sides, kind 1 and side 1 would give 3. frame_fault() uses the index for the
    // counters and, offset by kFrameFirst, for the generators.
    return static_cast<std::size_t>(kind) * kFaultSides + static_cast<std::size_t>(side);
}

bool FaultInjector::frame_fault(FrameFault kind, FaultSide side) {
    const std::size_t index = frame_index(kind, side);
    const FrameFaultRule& rule =
        rates_.frame[static_cast<std::size_t>(kind)][static_cast<std::size_t>(side)];
    const unsigned long chance_number = ++frame_chances_[index];
    // The generator is asked every time, as for lose_pc_ack.
    const bool drawn = chance(kFrameFirst + index, rule.rate);
    // A rule whose `at` holds 1 and 4 hits the first and fourth chance whatever was drawn.
    return drawn || std::find(rule.at.begin(), rule.at.end(), chance_number) != rule.at.end();
}

// Only reads the rule: no chance is counted and nothing is drawn.
bool FaultInjector::frame_fault_active(FrameFault kind, FaultSide side) const {
    return rates_.frame[static_cast<std::size_t>(kind)][static_cast<std::size_t>(side)].active();
}
