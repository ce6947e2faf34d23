// SPDX-License-Identifier: Apache-2.0
// The sending side of the block procedure: ask for the line with ENQ, send the framed block
// with its block check character, wait for the acknowledgement and end with EOT.
#include <algorithm>
#include <cstddef>

#include "link/errors.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/line_trace.h"
#include "serial/com.h"
#include "serial/stopwatch.h"

namespace {

constexpr int kConnectAttempts = 3;
constexpr int kBlockAttempts = 3;
constexpr int kAckWaits = 3;
// A block whose DLE before ETX was lost on the line leaves the receiver reading data that do
// not end: it takes our ENQs for data too, and drops the block only once block_time_limit has
// passed since its start, answering DLE "0" when it is ready again. Three acknowledgement
// waits end before that (3 x 54 ticks against 180 with the defaults), so a third wait that
// ended in silence is drawn out, without another ENQ, until block_time_limit and this many
// character waits have passed since the block went out: one for the receiver, which looks at
// its clock after each character wait, and one for the line and the two clocks. 216 ticks
// (about 12 s) with the defaults.
constexpr std::uint32_t kLimitMarginCharWaits = 2;

// A receiver that refused the block with a NAK that was lost on the line waits for the
// block again, and answers our first ENQ, which asks for the acknowledgement, as a request to
// send: with DLE "0". In the wait after that ENQ (and only there: see outlast_block_limit)
// DLE "0" means that the block was refused and is to go again at once.
constexpr int kReadyAnswerWait = 1;

// What the receiver answered to ENQ.
enum class Answer { kReady, kRefused, kConflict, kOther, kNothing };

Answer classify_enq_answer(int result, std::uint8_t character) {
    if (result == 2 && character == kLinkReady) return Answer::kReady;
    if ((result == 2 && character == kLinkAck) || (result == 1 && character == kLinkNak)) {
        return Answer::kRefused;
    }
    if (result == 1 && character == kLinkEnq) return Answer::kConflict;
    if (result == 1 || result == 2) return Answer::kOther;
    return Answer::kNothing;
}

// Asks for the line until the receiver is ready: 0, or 4, 8, 9, 13.
std::uint16_t connect(std::int16_t port) {
    int attempt = 0;
    while (attempt < kConnectAttempts) {
        if (com_put_byte(port, kLinkEnq) < 0) return kLinkNotReady;
        std::uint8_t character = 0;
        int result = link_get_char(port, character, link_params.char_timeout);
        if (result < 0) return kLinkNotReady;  // the port can no longer be used
        switch (classify_enq_answer(result, character)) {
            case Answer::kReady:
                return kLinkOk;
            case Answer::kRefused:
                if (com_put_byte(port, kLinkEot) < 0) return kLinkNotReady;
                return kLinkWrongControl;
            case Answer::kConflict:
                if (link_params.conflict_mode != 1) return kLinkConflict;
                // Insisting: the other side is asked again, one ENQ per pause, for as long
                // as it keeps wanting to send.
                attempt = 0;
                plat_pause_ms(link_params.retry_pause_ms);
                continue;
            case Answer::kOther:
                if (attempt < kConnectAttempts - 1) plat_pause_ms(link_params.retry_pause_ms);
                break;
            case Answer::kNothing:
                break;
        }
        ++attempt;
    }
    return kLinkNoResponse;
}

// The block as it goes to the driver: collected here and handed over in one write, so that a
// telegram of up to kLinkBufferSize bytes (every byte a DLE, doubled) leaves in one piece.
class FrameWriter {
   public:
    explicit FrameWriter(std::int16_t port) : port_(port) {}

    void add(std::uint8_t byte) {
        if (n_ == sizeof bytes_) flush();
        bytes_[n_++] = byte;
    }

    // Hands over what was collected: false when the port took less than all of it.
    bool flush() {
        if (n_ == 0) return ok_;
        std::int16_t sent = com_write(port_, bytes_, static_cast<std::uint16_t>(n_));
        ok_ = ok_ && sent == static_cast<std::int16_t>(n_);
        n_ = 0;
        return ok_;
    }

   private:
    const std::int16_t port_;
    std::uint8_t bytes_[2 + 2 * kLinkBufferSize + 2 + 1];
    std::size_t n_ = 0;
    bool ok_ = true;
};

// DLE STX, the telegram with DLE doubled, DLE ETX and the BCC (sent once, never doubled):
// 0, or negative when the port took less than all of it.
int send_frame(std::int16_t port, const std::uint8_t* telegram, std::uint16_t length) {
    FrameWriter frame(port);
    std::uint8_t bcc = 0;
    frame.add(kLinkDle);
    frame.add(kLinkStx);
    for (std::uint16_t i = 0; i < length; ++i) {
        bcc ^= telegram[i];
        frame.add(telegram[i]);
        if (telegram[i] == kLinkDle) frame.add(kLinkDle);
    }
    frame.add(kLinkDle);
    frame.add(kLinkEtx);
    frame.add(static_cast<std::uint8_t>(bcc ^ kLinkEtx));
    return frame.flush() ? 0 : -1;
}

enum class AckOutcome { kAcknowledged, kRepeat, kFailed };

// The end of the wait for the acknowledgement, in ticks since the block went out: past the
// receiver's block time limit.
std::uint32_t outlast_ticks() {
    return std::uint32_t{link_params.block_time_limit} +
           kLimitMarginCharWaits * link_params.char_timeout;
}

// The rest of a silent third wait, until the receiver has given up on a block whose end it
// never saw. Its DLE "0" then says that it is ready for the block again; a DLE "1" or a NAK
// count as in the waits before. In the third wait DLE "0" is a wrong character: it may come
// from a receiver that took the block and went on (its DLE "1" lost, and its answer to our
// first ENQ too) and now answers our second ENQ as a new request to send: the block must not
// reach it twice.
AckOutcome outlast_block_limit(std::int16_t port, Stopwatch& since_block, std::uint16_t& error) {
    const std::uint32_t end = outlast_ticks();
    for (;;) {
        std::uint32_t elapsed = stopwatch_read(since_block);
        if (elapsed >= end) {
            error = kLinkTimeout;
            return AckOutcome::kFailed;
        }
        std::uint8_t character = 0;
        auto left = static_cast<std::uint16_t>(std::min<std::uint32_t>(end - elapsed, 0xFFFF));
        int result = link_get_char(port, character, left);
        if (result < 0) {
            error = kLinkNotReady;
            return AckOutcome::kFailed;
        }
        if (result == 0) continue;
        if (result == 2 && character == kLinkAck) return AckOutcome::kAcknowledged;
        if (result == 1 && character == kLinkNak) return AckOutcome::kRepeat;
        if (result == 2 && character == kLinkReady) return AckOutcome::kRepeat;
        error = kLinkNotAcknowledged;
        return AckOutcome::kFailed;
    }
}

// Waits for the acknowledgement of the block just sent, asking for it again with ENQ.
// kRepeat: the block goes again at once (refused with NAK, or dropped by the receiver).
// On kFailed, `error` is 1 (silence to the end) or 10 (a wrong character in the last wait).
AckOutcome await_ack(std::int16_t port, std::uint16_t& error) {
    Stopwatch since_block;
    stopwatch_start(since_block);
    for (int wait = 0; wait < kAckWaits; ++wait) {
        std::uint8_t character = 0;
        int result = link_get_char(port, character, link_params.ack_timeout);
        if (result < 0) {
            error = kLinkNotReady;  // the port can no longer be used
            return AckOutcome::kFailed;
        }
        bool received = result == 1 || result == 2;
        if (result == 2 && character == kLinkAck) return AckOutcome::kAcknowledged;
        if (result == 1 && character == kLinkNak) return AckOutcome::kRepeat;
        if (wait == kReadyAnswerWait && result == 2 && character == kLinkReady) {
            return AckOutcome::kRepeat;
        }
        if (wait == kAckWaits - 1) {
            if (!received) return outlast_block_limit(port, since_block, error);
            error = kLinkNotAcknowledged;
            return AckOutcome::kFailed;
        }
        if (received) plat_pause_ms(link_params.retry_pause_ms);
        if (com_put_byte(port, kLinkEnq) < 0) {
            error = kLinkNotReady;
            return AckOutcome::kFailed;
        }
    }
    error = kLinkTimeout;
    return AckOutcome::kFailed;
}

}  // namespace

std::uint16_t link_send_block(const std::uint8_t* telegram, std::uint16_t length) {
    const std::int16_t port = link_current_port;
    std::uint16_t result = connect(port);
    if (result != kLinkOk) return result;
    plat_trace_telegram(PlatTraceDirection::kSent, telegram, length);

    for (int attempt = 0; attempt < kBlockAttempts; ++attempt) {
        if (send_frame(port, telegram, length) < 0) return kLinkNotReady;
        std::uint16_t error = kLinkOk;
        switch (await_ack(port, error)) {
            case AckOutcome::kAcknowledged:
                com_put_byte(port, kLinkEot);
                return kLinkOk;
            case AckOutcome::kRepeat:
                continue;  // the block goes again at once, without ENQ
            case AckOutcome::kFailed:
                return error;
        }
    }
    return kLinkThreeAttempts;
}
