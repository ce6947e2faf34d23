// SPDX-License-Identifier: Apache-2.0
// The faults that hit one kind of byte of a block: its framing (the start pair, the DLE before
// ETX, the block check character) or the data losses the block check cannot see (a 0x00, two
// equal bytes in a row). Each is set for the blocks one side sends, by chance and by count.
#pragma once

#include <cstddef>
#include <vector>

enum class FrameFault { kStartPair, kEtxDle, kBcc, kNul, kTwin };
constexpr std::size_t kFrameFaultKinds = 5;

// Whose blocks a fault hits: the bytes the PC sends, or those the control sends.
enum class FaultSide { kFromPc, kFromControl };
constexpr std::size_t kFaultSides = 2;

// The rate at each chance (0 to 1), and the numbers of the chances that are always taken
// (counted from 1 over the whole run, for that side).
struct FrameFaultRule {
    double rate = 0;
    std::vector<unsigned long> at;
    bool active() const { return rate > 0 || !at.empty(); }
};

// "lose-stx", "lose-etx-dle", "lose-bcc", "lose-nul", "lose-twin".
const char* sim_frame_fault_name(FrameFault kind);
