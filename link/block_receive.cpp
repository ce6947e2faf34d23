// SPDX-License-Identifier: Apache-2.0
// The receiving side of the block procedure: answer the sender's ENQ with DLE "0", take the
// framed block, check its block check character, acknowledge it with DLE "1" (or refuse it
// with NAK) and wait for the sender's EOT.
#include <algorithm>

#include "link/errors.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/line_trace.h"
#include "serial/com.h"
#include "serial/stopwatch.h"

namespace {

constexpr int kAttempts = 3;
constexpr int kExtraReads = 2;
// How often a refusal is repeated to a sender that asks again for the acknowledgement: the
// sender waits for it three times, and asks again after the first two.
constexpr int kRefusalRepeats = 2;
constexpr std::uint8_t kMissingBcc = 0xFF;  // stands for a BCC byte that did not come

LinkBlockCheck block_check = nullptr;
void* block_check_context = nullptr;

// A block whose DLE before ETX was lost on the line never ends for the receiver, and the
// sender, which waits for the acknowledgement, asks again with ENQ after ack_timeout and gives
// up after three waits, before block_time_limit would drop the block. So a block whose data
// have begun (after DLE STX, or after whatever came in its place) and then fall silent for
// longer than this is refused with NAK, and the sender repeats it at once. The silence lies
// halfway between one character wait (a longer pause does not end a block) and the sender's
// first acknowledgement wait, so that both sides have the same room: 36 ticks (about 2 s)
// with the defaults, 18 ticks more than a character wait and 18 before the sender's first
// ENQ, time enough for the last bytes of a long block to cross a slow line. 0 when the waits
// leave no room between them: then only block_time_limit ends a silent block.
std::uint16_t stall_ticks() {
    const std::uint16_t char_wait = link_params.char_timeout;
    const std::uint16_t ack_wait = link_params.ack_timeout;
    if (ack_wait <= char_wait + 1) return 0;
    return static_cast<std::uint16_t>(char_wait + (ack_wait - char_wait) / 2);
}

// The two entries differ in a few checks: a reception that waited for the sender's ENQ
// itself watches the block time after every character and counts its refusals; one that
// answers a transmission conflict does neither.
enum class Mode { kReceive, kAccept };

// How a step of one attempt ended: go on to the next step, make the next attempt, or end
// the reception with `code`.
struct Step {
    enum Kind { kGo, kRetry, kEnd } kind;
    std::uint16_t code;
};
constexpr Step kGo = {Step::kGo, kLinkOk};
constexpr Step kRetry = {Step::kRetry, kLinkOk};
constexpr Step end_with(std::uint16_t code) {
    return {Step::kEnd, code};
}

bool is_character(int result) {
    return result == 1 || result == 2;
}

class Reception {
   public:
    Reception(Mode mode, std::uint8_t* buffer, std::uint16_t capacity)
        : port_(link_current_port), mode_(mode), buffer_(buffer), capacity_(capacity) {}

    // The common block procedure, after the first DLE "0" has been sent.
    std::uint16_t run(std::uint16_t& length) {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const bool last = attempt == kAttempts - 1;
            Step step = start_of_block(last);
            if (step.kind == Step::kGo) step = data(last);
            if (step.kind == Step::kGo) step = check(last);
            if (step.kind == Step::kRetry) continue;
            if (step.kind == Step::kEnd) return step.code;
            std::uint16_t result = acknowledge();
            if (result != kLinkOk) return result;
            plat_trace_telegram(PlatTraceDirection::kReceived, buffer_,
                                std::min<std::uint32_t>(count_, capacity_));
            if (count_ > capacity_) return kLinkBlockTooLarge;
            length = static_cast<std::uint16_t>(count_);
            return kLinkOk;
        }
        return kLinkNoStartText;  // not reached: the last attempt always ends
    }

   private:
    int read_char(std::uint8_t& character) {
        return read_char(character, link_params.char_timeout);
    }
    int read_char(std::uint8_t& character, std::uint16_t ticks) {
        return link_get_char(port_, character, ticks);
    }
    // One byte as it came: 1, 0 after `ticks` without one, negative when the port can no
    // longer be used.
    int read_raw(std::uint8_t& byte, std::uint16_t ticks) {
        return com_get_byte(port_, byte, ticks);
    }
    int read_raw(std::uint8_t& byte) { return read_raw(byte, link_params.char_timeout); }
    // DLE and `character`; false when the port did not take them.
    bool answer(std::uint8_t character) { return link_put_char(port_, character, true) == 0; }

    Step start_of_block(bool last) {
        // After a refusal the sender repeats the block at once; when our NAK was lost it
        // waits out its acknowledgement wait instead and asks again with ENQ, so the wait
        // for the start lasts that long.
        const bool after_refusal = refused_;
        refused_ = false;
        std::uint8_t character = 0;
        int result =
            read_char(character, after_refusal ? sender_wait_ticks() : link_params.char_timeout);
        if (result < 0) return end_with(kLinkNotReady);
        if (result == 2 && character == kLinkStx) return kGo;
        if (result == 1 && character == kLinkEnq) {
            return after_refusal ? refuse_again(last) : answer_repeated_enq();
        }
        if (is_character(result)) return last ? end_with(kLinkWrongControl) : kGo;
        if (last) return end_with(kLinkNoStartText);
        plat_pause_ms(link_params.retry_pause_ms);
        return kRetry;
    }

    // The sender asked again: our DLE "0" did not reach it.
    Step answer_repeated_enq() {
        for (int answer_count = 0; answer_count < 2; ++answer_count) {
            if (!answer(kLinkReady)) return end_with(kLinkNotReady);
            std::uint8_t character = 0;
            int result = read_char(character);
            if (result < 0) return end_with(kLinkNotReady);
            if (!is_character(result)) return end_with(kLinkNoStartText);
            if (result == 2 && character == kLinkStx) return kGo;
            if (result == 1 && character == kLinkEnq) continue;
            if (answer_count == 1) return end_with(kLinkWrongControl);
        }
        return kGo;
    }

    // The sender asks for the acknowledgement of the block we refused: our NAK did not reach
    // it. The block is refused again, and the sender repeats it at once (a DLE "0" here would
    // be a wrong character to it, and it would give the block up). At most kRefusalRepeats
    // times, as the sender asks at most that often.
    Step refuse_again(bool last) {
        for (int repeat = 0; repeat < kRefusalRepeats; ++repeat) {
            if (!refuse()) return end_with(kLinkNotReady);
            std::uint8_t character = 0;
            int result = read_char(character, sender_wait_ticks());
            if (result < 0) return end_with(kLinkNotReady);
            if (result == 1 && character == kLinkEnq) continue;
            if (!is_character(result)) return end_with(kLinkNoStartText);
            if (result == 2 && character == kLinkStx) return kGo;
            return last ? end_with(kLinkWrongControl) : kGo;
        }
        return end_with(kLinkNoStartText);
    }

    // NAK: the block is refused, and the sender is to repeat it. False when the port did not
    // take it.
    bool refuse() {
        refused_ = true;
        return com_put_byte(port_, kLinkNak) >= 0;
    }

    Step data(bool last) {
        Stopwatch watch;
        stopwatch_start(watch);
        Stopwatch silence;  // since the last character
        stopwatch_start(silence);
        const std::uint16_t stall = stall_ticks();
        bcc_ = 0;
        count_ = 0;
        for (;;) {
            std::uint8_t character = 0;
            int result = read_char(character, data_wait(silence, stall));
            if (result < 0) return end_with(kLinkNotReady);
            bool arrived = is_character(result);
            if (arrived) {
                stopwatch_start(silence);
                bcc_ ^= character;
                if (result == 2 && character == kLinkEtx) return kGo;
                store(character);
            }
            // A conflict reception looks at the clock only when the line falls silent, or
            // once the block has overrun the buffer, so that an endless stream still ends.
            bool look = mode_ == Mode::kReceive || !arrived || count_ > capacity_;
            if (look && stopwatch_read(watch) > link_params.block_time_limit) {
                if (!answer(kLinkReady)) return end_with(kLinkNotReady);
                return last ? end_with(kLinkBlockTooLong) : kRetry;
            }
            if (!arrived && stall != 0 && stopwatch_read(silence) >= stall) {
                // Refused as a block with a wrong BCC is; the sender repeats it at once.
                if (!refuse()) return end_with(kLinkNotReady);
                return last ? end_with(kLinkTimeout) : kRetry;
            }
        }
    }

    // One character wait, cut short so that the read ends when the silence reaches `stall`.
    static std::uint16_t data_wait(Stopwatch& silence, std::uint16_t stall) {
        const std::uint16_t char_wait = link_params.char_timeout;
        if (stall == 0) return char_wait;
        std::uint16_t quiet = stopwatch_read(silence);
        if (quiet >= stall) return 1;
        return std::min<std::uint16_t>(char_wait, static_cast<std::uint16_t>(stall - quiet));
    }

    // Stores a data character while it fits; one that does not is only counted (the count
    // stops one past the capacity, which is all the size check needs).
    void store(std::uint8_t character) {
        if (count_ < capacity_) buffer_[count_] = character;
        if (count_ <= capacity_) ++count_;
    }

    Step check(bool last) {
        std::uint8_t received = 0;
        int result = read_raw(received);
        if (result < 0) return end_with(kLinkNotReady);
        if (result == 0) {
            if (mode_ == Mode::kAccept || last) return end_with(kLinkTimeout);
            received = kMissingBcc;
        }
        bool good = true;
        if (mode_ == Mode::kReceive) {
            if (link_overrun()) {
                ++link_params.overrun_errors;
                good = false;
            } else if (received != bcc_) {
                ++link_params.checksum_errors;
                good = false;
            }
        } else {
            good = received == bcc_;
        }
        if (good && !last && doubted()) {
            if (!refuse()) return end_with(kLinkNotReady);
            return kRetry;
        }
        if (good) return kGo;
        if (!refuse()) return end_with(kLinkNotReady);
        return last ? end_with(kLinkBadChecksum) : kRetry;
    }

    // True when the installed check finds the telegram wrong.
    bool doubted() const {
        if (!block_check || count_ > capacity_) return false;
        return !block_check(buffer_, static_cast<std::uint16_t>(count_), block_check_context);
    }

    // DLE "1", then the sender's EOT. An ENQ means that the sender did not get the DLE "1"
    // and asks for it again. The block is complete and checked at this point: what follows
    // only closes the exchange, so silence does not undo the reception.
    std::uint16_t acknowledge() {
        if (!answer(kLinkAck)) return kLinkNotReady;
        std::uint8_t byte = 0;
        // A sender whose DLE "1" was lost on the line stays silent for its whole
        // acknowledgement wait before it asks again with ENQ: the first read lasts that long
        // and a little more, so that the repeated ENQ is still answered.
        int result = read_raw(byte, sender_wait_ticks());
        if (result < 0) return kLinkNotReady;
        if (result == 0 || byte == kLinkEot) return kLinkOk;
        if (byte == kLinkEnq && !answer(kLinkAck)) return kLinkNotReady;
        for (int read = 0; read < kExtraReads; ++read) {
            result = read_raw(byte);
            if (result < 0) return kLinkNotReady;
            if (result == 0) continue;
            if (byte == kLinkEot) break;
            if (byte == kLinkEnq) {
                if (!answer(kLinkAck)) return kLinkNotReady;
                continue;
            }
            return kLinkWrongControl;
        }
        return kLinkOk;
    }

    // The sender's acknowledgement wait and one character wait beyond it.
    static std::uint16_t sender_wait_ticks() {
        std::uint32_t ticks = std::uint32_t{link_params.ack_timeout} + link_params.char_timeout;
        return static_cast<std::uint16_t>(std::min<std::uint32_t>(ticks, 0xFFFF));
    }

    const std::int16_t port_;
    const Mode mode_;
    std::uint8_t* const buffer_;
    const std::uint16_t capacity_;
    std::uint32_t count_ = 0;
    std::uint8_t bcc_ = 0;
    bool refused_ = false;  // the last attempt ended with our NAK
};

// Waits for the sender's ENQ: 0, or 2, 13, 16.
std::uint16_t await_enq(std::int16_t port) {
    std::uint8_t byte = 0;
    std::int16_t result = com_get_byte(port, byte, link_params.char_timeout);
    if (result < 0) return kLinkNotReady;
    if (result == 0) return kLinkNoTelegram;
    if (byte == kLinkEnq) return kLinkOk;
    for (int read = 0; read < kExtraReads; ++read) {
        result = com_get_byte(port, byte, link_params.char_timeout);
        if (result < 0) return kLinkNotReady;
        if (result == 1 && byte == kLinkEnq) return kLinkOk;
    }
    return result == 1 ? kLinkNoEnq : kLinkNoTelegram;
}

}  // namespace

void link_set_block_check(LinkBlockCheck check, void* context) {
    block_check = check;
    block_check_context = context;
}

std::uint16_t link_receive_block(std::uint8_t* buffer, std::uint16_t& length) {
    std::uint16_t result = await_enq(link_current_port);
    if (result != kLinkOk) return result;
    if (link_put_char(link_current_port, kLinkReady, true) < 0) return kLinkNotReady;
    return Reception(Mode::kReceive, buffer, length).run(length);
}

std::uint16_t link_accept_block(std::uint8_t* buffer, std::uint16_t& length) {
    if (link_put_char(link_current_port, kLinkReady, true) < 0) return kLinkNotReady;
    return Reception(Mode::kAccept, buffer, length).run(length);
}
