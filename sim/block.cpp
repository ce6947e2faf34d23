// SPDX-License-Identifier: Apache-2.0
#include "sim/block.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "link/errors.h"
#include "link/link.h"
#include "sim/frame_faults.h"

namespace {

// Plays the control's end of the block procedure on a SimLine, while a FaultInjector may drop
// characters, refuse good blocks or withhold acknowledgements. get_char folds DLE pairs into
// single results, and the handshake and data reads build on it; the check character and the EOT
// are read raw. receive() expects the PC's ENQ to be consumed already, then collects the data,
// compares the check and acknowledges. send() first wins the line with ENQ, then repeats its block
// as long as the PC answers NAK and attempts remain.
constexpr int kAttempts = 3;
// The value that stands in for a block check character that did not come.
constexpr std::uint8_t kMissingBcc = 0xff;

}  // namespace

// The line, the injector and the log are kept by reference and must outlive this object; the
// timing is a copy.
BlockLink::BlockLink(SimLine& line, FaultInjector& faults, TelegramLog& log, BlockTiming timing)
    : line_(line), faults_(faults), log_(log), timing_(timing) {}

// DLE DLE yields kData with DLE as its value, and DLE ETX yields kPair with ETX. The second byte
// gets a full time-out of its own, so one call can last twice `timeout_ms`. A DLE followed by
// silence counts as nothing received, and `c` goes back to 0.
BlockLink::CharResult BlockLink::get_char(std::uint8_t& c, int timeout_ms) {
    c = 0;
    std::uint8_t b = 0;
    LineRead r = line_.get(b, timeout_ms);
    if (r == LineRead::kStopped) return kStop;
    if (r == LineRead::kTimeout) return kNothing;
    c = b;
    if (b != kLinkDle) return kData;
    r = line_.get(b, timeout_ms);
    if (r == LineRead::kStopped) return kStop;
    if (r == LineRead::kTimeout) {
        c = 0;
        return kNothing;
    }
    c = b;
    return b == kLinkDle ? kData : kPair;
}

void BlockLink::put_pair(std::uint8_t c) {
    const std::uint8_t pair[2] = {kLinkDle, c};
    line_.put(pair, sizeof pair);
}

BlockLink::CharResult BlockLink::get_start_char(std::uint8_t& c) {
    CharResult r = get_char(c, timing_.char_wait_ms);
    constexpr FrameFault kKind = FrameFault::kStartPair;
    // The order of the tests matters: the injector is asked only about a genuine DLE STX, so other
    // characters never use up a fault. The replacement character is returned untested, so one call
    // loses at most one start pair.
    if (r != kPair || c != kLinkStx || !faults_.frame_fault_active(kKind, FaultSide::kFromPc) ||
        !faults_.frame_fault(kKind, FaultSide::kFromPc)) {
        return r;
    }
    sim_log_frame_fault(log_, kKind, FaultSide::kFromPc);
    return get_char(c, timing_.char_wait_ms);
}

std::uint16_t BlockLink::answer_repeated_enq() {
    for (int answer = 0; answer < 2; ++answer) {
        put_pair(kLinkReady);
        std::uint8_t c = 0;
        CharResult r = get_start_char(c);
        if (r == kStop) return kBlockStopped;
        if (r == kNothing) return kLinkNoStartText;
        if (r == kPair && c == kLinkStx) return kLinkOk;
        if (r == kData && c == kLinkEnq) continue;
        if (answer == 1) return kLinkWrongControl;
    }
    return kLinkOk;
}

// A silent character wait does not end the block; only the overall limit, a stop or DLE ETX does.
// The limit is tested after each character, so the call can overrun it by one get_char.
bool BlockLink::read_data(std::uint8_t* buffer, std::size_t capacity, std::size_t& count,
                          std::uint8_t& bcc) {
    using Clock = SimLine::Clock;
    const Clock::time_point start = Clock::now();
    const auto limit = std::chrono::milliseconds(timing_.block_limit_ms);
    count = 0;
    bcc = 0;
    DataLosses losses(faults_, log_, FaultSide::kFromPc);
    while (true) {
        std::uint8_t c = 0;
        CharResult r = get_char(c, timing_.char_wait_ms);
        if (r == kStop) return false;
        if (r == kPair && c == kLinkEtx &&
            faults_.frame_fault_active(FrameFault::kEtxDle, FaultSide::kFromPc) &&
            faults_.frame_fault(FrameFault::kEtxDle, FaultSide::kFromPc)) {
            // Without its DLE the ETX is a data character, and the data go on.
            sim_log_frame_fault(log_, FrameFault::kEtxDle, FaultSide::kFromPc);
            r = kData;
        }
        BlockChar in{r == kPair   ? BlockChar::kPair
                     : r == kData ? BlockChar::kData
                                  : BlockChar::kNothing,
                     c};
        // The loss filter may hand back none, one or several characters for the one fed in, so
        // everything below works on its output and not on `c`.
        for (const BlockChar& kept : losses.feed(in)) {
            if (kept.kind == BlockChar::kNothing) continue;
            // The check covers the decoded values and the closing ETX, but no DLE prefix: data
            // 0x31, 0x32 give 0x03, which is then XORed with ETX. A doubled DLE enters once.
            bcc = static_cast<std::uint8_t>(bcc ^ kept.value);
            if (kept.kind == BlockChar::kPair && kept.value == kLinkEtx) return true;
            // A character beyond the capacity is counted, not stored.
            if (count < capacity) buffer[count] = kept.value;
            ++count;
        }
        if (Clock::now() - start > limit) return false;
    }
}

// Reads raw bytes, since EOT and ENQ come without DLE. Silence or any byte other than ENQ ends the
// wait without an error, because the block has already been accepted.
void BlockLink::wait_for_eot() {
    for (int read = 0; read < kAttempts; ++read) {
        std::uint8_t b = 0;
        LineRead r = line_.get(b, timing_.eot_wait_ms);
        if (r != LineRead::kByte || b == kLinkEot) return;
        if (b != kLinkEnq) return;
        // The PC did not get the acknowledgement and asks again.
        put_pair(kLinkAck);
    }
}

std::uint16_t BlockLink::receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& length) {
    put_pair(kLinkReady);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const bool last = attempt == kAttempts - 1;
        std::uint8_t c = 0;
        CharResult r = get_start_char(c);
        if (r == kStop) return kBlockStopped;
        if (r == kNothing) {
            if (last) return kLinkNoStartText;
            if (!line_.pause(timing_.retry_pause_ms)) return kBlockStopped;
            continue;
        }
        if (r == kData && c == kLinkEnq) {
            std::uint16_t result = answer_repeated_enq();
            if (result != kLinkOk) return result;
        } else if (!(r == kPair && c == kLinkStx) && last) {
            return kLinkWrongControl;
        }
        // Anything else in place of DLE STX is dropped and the data are taken all the same.

        std::size_t count = 0;
        std::uint8_t bcc = 0;
        if (!read_data(buffer, capacity, count, bcc)) {
            // read_data returns false for a stop as well as for the time limit, and only the
            // line's state tells them apart.
            if (line_.stopped()) return kBlockStopped;
            put_pair(kLinkReady);
            if (last) return kLinkBlockTooLong;
            continue;
        }

        std::uint8_t check = 0;
        LineRead rr = line_.get(check, timing_.char_wait_ms);
        // A lost check character is replaced by whatever comes next; if nothing does, the time-out
        // branch below handles it.
        if (rr == LineRead::kByte &&
            faults_.frame_fault_active(FrameFault::kBcc, FaultSide::kFromPc) &&
            faults_.frame_fault(FrameFault::kBcc, FaultSide::kFromPc)) {
            sim_log_frame_fault(log_, FrameFault::kBcc, FaultSide::kFromPc);
            rr = line_.get(check, timing_.char_wait_ms);
        }
        if (rr == LineRead::kStopped) return kBlockStopped;
        if (rr == LineRead::kTimeout) {
            if (last) return kLinkTimeout;
            check = kMissingBcc;
        }
        bool refuse = check != bcc;
        // The injector is consulted only for a block whose check matched, so an injected NAK
        // always hits a good block.
        if (!refuse && faults_.nak()) {
            log_.fault("nak");
            refuse = true;
        }
        if (refuse) {
            // The PC sends the block again at once, without ENQ.
            line_.put(kLinkNak);
            if (last) return kLinkBadChecksum;
            continue;
        }

        // With the acknowledgement withheld, the PC's repeated ENQ is answered in wait_for_eot,
        // and the block is not taken twice.
        if (faults_.lose_ack()) {
            log_.fault("lose-ack");
        } else {
            put_pair(kLinkAck);
        }
        wait_for_eot();
        if (line_.stopped()) return kBlockStopped;
        if (count > capacity) return kLinkBlockTooLarge;
        length = count;
        return kLinkOk;
    }
    return kLinkNoStartText;
}

BlockLink::CharResult BlockLink::get_acknowledgement(std::uint8_t& c) {
    using Clock = SimLine::Clock;
    // The end is fixed once, so a lost acknowledgement does not restart the wait: if it is dropped
    // after 1200 of 3000 ms, the next read gets 1800. The clamp to 0 keeps a passed end from
    // giving a negative time-out.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timing_.ack_wait_ms);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        CharResult r = get_char(c, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (r != kPair || c != kLinkAck || !faults_.lose_pc_ack()) return r;
        log_.fault("lose-pc-ack");
        if (Clock::now() >= end) {
            c = 0;
            return kNothing;
        }
    }
}

std::uint16_t BlockLink::send(const std::uint8_t* telegram, std::size_t length, Start start) {
    bool connected = false;
    for (int attempt = 0; attempt < kAttempts && !connected; ++attempt) {
        line_.put(kLinkEnq);
        std::uint8_t c = 0;
        CharResult r = get_char(c, timing_.char_wait_ms);
        if (r == kStop) return kBlockStopped;
        if (r == kData && c == kLinkEnq) {
            if (start == Start::kAnsweringEnq) return kLinkConflict;
            // The ENQs crossed: what follows is the PC's answer to the control's ENQ.
            r = get_char(c, timing_.char_wait_ms);
            if (r == kStop) return kBlockStopped;
            if (r == kData && c == kLinkEnq) return kLinkConflict;
        }
        if (r == kPair && c == kLinkReady) {
            connected = true;
        } else if ((r == kPair && c == kLinkAck) || (r == kData && c == kLinkNak)) {
            line_.put(kLinkEot);
            // Silence needs no pause, as the character wait has already used up time; only a wrong
            // character is followed by one before the next ENQ.
            return kLinkWrongControl;
        } else if (r != kNothing && attempt < kAttempts - 1) {
            if (!line_.pause(timing_.retry_pause_ms)) return kBlockStopped;
        }
    }
    if (!connected) return kLinkNoResponse;

    for (int block_attempt = 0; block_attempt < kAttempts; ++block_attempt) {
        // Built for each attempt: each block on the line is a chance of the frame faults.
        const std::vector<std::uint8_t> frame = sim_control_frame(telegram, length, faults_, log_);
        line_.put(frame.data(), frame.size());
        // One block gets up to three waits. After silence or a wrong character, ENQ asks for the
        // acknowledgement again without resending the block; only a NAK leaves this loop to send a
        // new frame.
        for (int wait = 0; wait < kAttempts; ++wait) {
            const bool last_wait = wait == kAttempts - 1;
            std::uint8_t c = 0;
            CharResult r = get_acknowledgement(c);
            if (r == kStop) return kBlockStopped;
            if (r == kPair && c == kLinkAck) {
                line_.put(kLinkEot);
                return kLinkOk;
            }
            if (r == kData && c == kLinkNak) break;
            // The last wait alone decides the result: a wrong character followed by two silent
            // waits ends as kLinkTimeout.
            if (last_wait) return r == kNothing ? kLinkTimeout : kLinkNotAcknowledged;
            if (r != kNothing && !line_.pause(timing_.retry_pause_ms)) return kBlockStopped;
            line_.put(kLinkEnq);
        }
        if (line_.stopped()) return kBlockStopped;
    }
    return kLinkThreeAttempts;
}
