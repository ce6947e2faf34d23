// SPDX-License-Identifier: Apache-2.0
#include "sim/frame_faults.h"

#include <string>

#include "link/link.h"

namespace {

// Takes bytes out of blocks to imitate losses on the line, and logs each loss. DataLosses filters
// the data one character at a time and may hold one back, so whoever feeds it must also pass on
// what ends the data. sim_control_frame runs a whole telegram through it and puts the framing
// around what is left, while the check character still covers every byte. The names below are
// indexed by FrameFault and must keep its order.
constexpr const char* kNames[kFrameFaultKinds] = {"lose-stx", "lose-etx-dle", "lose-bcc",
                                                  "lose-nul", "lose-twin"};

const char* side_text(FaultSide side) {
    return side == FaultSide::kFromPc ? "PC>CTL" : "CTL>PC";
}

std::string hex_byte(std::uint8_t b) {
    constexpr char kDigits[] = "0123456789abcdef";
    return std::string{kDigits[b >> 4], kDigits[b & 0x0f]};
}

void add_coded(std::vector<std::uint8_t>& frame, std::uint8_t b) {
    frame.push_back(b);
    if (b == kLinkDle) frame.push_back(kLinkDle);
}

}  // namespace

const char* sim_frame_fault_name(FrameFault kind) {
    return kNames[static_cast<std::size_t>(kind)];
}

void sim_log_frame_fault(TelegramLog& log, FrameFault kind, FaultSide side) {
    log.fault(std::string(sim_frame_fault_name(kind)) + " " + side_text(side));
}

DataLosses::DataLosses(FaultInjector& faults, TelegramLog& log, FaultSide side)
    : faults_(faults),
      log_(log),
      side_(side),
      twins_(faults.frame_fault_active(FrameFault::kTwin, side)) {}

bool DataLosses::lose(FrameFault kind, std::uint8_t value) {
    if (!faults_.frame_fault(kind, side_)) return false;
    log_.fault(std::string(sim_frame_fault_name(kind)) + " " + side_text(side_) + " " +
               hex_byte(value));
    return true;
}

// With twin losses active, 41 41 41 goes: hold; lose or release both; hold again. The third byte
// starts a new pair, so three equal bytes give one chance.
std::vector<BlockChar> DataLosses::feed(BlockChar c) {
    std::vector<BlockChar> out;
    const bool data = c.kind == BlockChar::kData;
    if (holding_) {
        holding_ = false;
        if (data && c.value == held_.value) {
            // The pair is taken whole: the second byte is no chance of any other loss.
            if (!lose(FrameFault::kTwin, c.value)) out = {held_, c};
            return out;
        }
        out.push_back(held_);
    }
    // A lost 0x00 is never held, yet the byte before it has already been released, so in 41 00 41
    // the two 41s do not become a pair.
    if (data && c.value == 0x00 && faults_.frame_fault_active(FrameFault::kNul, side_) &&
        lose(FrameFault::kNul, c.value)) {
        return out;
    }
    if (data && c.value != kLinkDle && twins_) {
        held_ = c;
        holding_ = true;
        return out;
    }
    out.push_back(c);
    return out;
}

std::vector<std::uint8_t> sim_control_frame(const std::uint8_t* telegram, std::size_t length,
                                            FaultInjector& faults, TelegramLog& log) {
    constexpr FaultSide kSide = FaultSide::kFromControl;
    auto lose = [&](FrameFault kind) {
        if (!faults.frame_fault_active(kind, kSide) || !faults.frame_fault(kind, kSide)) {
            return false;
        }
        sim_log_frame_fault(log, kind, kSide);
        return true;
    };
    std::vector<std::uint8_t> frame;
    std::uint8_t bcc = kLinkEtx;
    if (!lose(FrameFault::kStartPair)) frame.insert(frame.end(), {kLinkDle, kLinkStx});
    DataLosses losses(faults, log, kSide);
    // One step more than there are bytes: the last feeds the closing pair, which add_coded never
    // gets. An empty telegram still makes a complete frame.
    for (std::size_t i = 0; i <= length; ++i) {
        // The end of the data lets a held byte go.
        BlockChar c = i < length ? BlockChar{BlockChar::kData, telegram[i]}
                                 : BlockChar{BlockChar::kPair, kLinkEtx};
        // Taken before any loss and before DLE is doubled. Two equal bytes cancel out under XOR
        // and 0x00 changes nothing, so the receiver's own sum still agrees.
        if (i < length) bcc = static_cast<std::uint8_t>(bcc ^ telegram[i]);
        for (const BlockChar& kept : losses.feed(c)) {
            if (kept.kind == BlockChar::kData) add_coded(frame, kept.value);
        }
    }
    if (!lose(FrameFault::kEtxDle)) frame.push_back(kLinkDle);
    frame.push_back(kLinkEtx);
    // The check character goes out as it is, not doubled even when it equals DLE.
    if (!lose(FrameFault::kBcc)) frame.push_back(bcc);
    return frame;
}
