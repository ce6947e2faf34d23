// SPDX-License-Identifier: Apache-2.0
// Puts the faults of frame_fault_kinds.h into the blocks of the control's block procedure: into
// a frame the control is about to send, and, character by character, into the data of a block
// the control receives, as if those bytes had been lost on the line.
//
// The chances of each kind, the same in both directions: every block is one chance of losing
// its start pair, its DLE before ETX and its BCC; every data byte 0x00 one of losing it; and
// every two equal data bytes in a row (not DLE, taken in pairs from the start of the block) one
// of losing both. The BCC stays the one of the whole block, so that the losses of a 0x00 or of
// two equal bytes pass its check.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/faults.h"
#include "sim/telegram_log.h"

// One character of a block as the block procedure reads it: a data character, or the second
// byte of a control pair (DLE and it), or nothing (a time-out).
struct BlockChar {
    enum Kind { kNothing, kData, kPair } kind;
    std::uint8_t value;
};

// The data losses of one block in the order its characters come. feed() takes the next
// character and hands back those to go on with: none (lost), the character itself, or a
// character held back to see whether its twin follows, before it. A held character goes on
// as soon as anything else than its twin comes (a time-out too).
class DataLosses {
   public:
    DataLosses(FaultInjector& faults, TelegramLog& log, FaultSide side);
    std::vector<BlockChar> feed(BlockChar c);

   private:
    bool lose(FrameFault kind, std::uint8_t value);

    FaultInjector& faults_;
    TelegramLog& log_;
    const FaultSide side_;
    const bool twins_;
    bool holding_ = false;
    BlockChar held_{BlockChar::kNothing, 0};
};

// Logs a fault of `kind` on `side`'s blocks: "FAULT lose-etx-dle CTL>PC".
void sim_log_frame_fault(TelegramLog& log, FrameFault kind, FaultSide side);

// The frame a block of the control becomes on the line: DLE STX, the data with DLE doubled,
// DLE ETX and the BCC of `telegram`, less what the faults of the control's side take.
std::vector<std::uint8_t> sim_control_frame(const std::uint8_t* telegram, std::size_t length,
                                            FaultInjector& faults, TelegramLog& log);
