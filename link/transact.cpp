// SPDX-License-Identifier: Apache-2.0
// One request and its reply. While the reply is awaited, the control's own telegrams are
// dispatched as they come; the control's error telegrams become result codes.
#include <algorithm>
#include <cstring>

#include "link/errors.h"
#include "link/internal.h"
#include "link/link.h"
#include "link/telegrams.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/keyboard.h"
#include "serial/com.h"
#include "serial/stopwatch.h"

char link_error_text[kLinkErrorTextSize] = {};
std::uint16_t link_reply_limit_s = 0;

namespace {

// A key pressed within this many ticks of the start of the wait does not end it, so that a
// key left over from before the request does not break the transaction at once.
constexpr std::uint16_t kKeyGraceTicks = 10;
// The wait has no deadline of its own: it sleeps in slices of this length until a byte or
// a key comes.
constexpr std::uint16_t kLongSleepTicks = 0xFFFF;
// When the port has no wake-up event the wait re-checks the ring every tick.
constexpr std::uint16_t kFallbackSleepTicks = 1;

constexpr std::uint16_t kClassByte = 4;
constexpr std::uint16_t kCodeByte = 5;
constexpr std::uint16_t kTextStart = 5;
constexpr std::uint8_t kTextClass = 2;

// True when no key can end the reply wait: the keys do not come from a terminal, or their
// input has ended.
bool no_key_can_come() {
    PlatKeyboard& keyboard = plat_keyboard();
    return !keyboard.interactive() || keyboard.at_end();
}

// Sleeps until a byte waits in the receive ring (0), until a key waits once the grace time
// has passed (24; the key is left unread), until the device has gone (13), or, with a bound
// (`bound` ticks, not 0), once it has passed (8); else, with `reply_limit` and when no key
// can come, once the reply limit has passed (8).
std::uint16_t await_reply_byte(std::uint32_t bound, bool reply_limit) {
    Stopwatch watch;
    stopwatch_start(watch);
    std::uint32_t waited = 0;  // ticks since the start; the stopwatch alone wraps after an hour
    bool grace_over = false;
    for (;;) {
        PlatWakeSources wake = com_rx_wake(link_current_port);
        std::uint16_t empty = link_rx_empty();
        if (empty != 1) return empty == 0 ? kLinkOk : empty;
        waited += stopwatch_read(watch);
        stopwatch_start(watch);
        if (waited > kKeyGraceTicks) grace_over = true;
        if (grace_over && link_key_waiting()) return kLinkKeyPressed;
        std::uint32_t limit = std::uint32_t{link_reply_limit_s} * kStopwatchTicksPerSecond;
        bool limited = bound != 0 || (reply_limit && link_reply_limit_s != 0 && no_key_can_come());
        // A limit in seconds ends once more than that many stopwatch seconds have passed.
        std::uint32_t end = bound != 0 ? bound : limit + kStopwatchTicksPerSecond;
        if (limited && waited >= end) return kLinkNoResponse;

        std::uint32_t sleep = wake.event ? kLongSleepTicks : kFallbackSleepTicks;
        if (!grace_over) {
            // Keys are not watched yet: a key that already waits must not wake us over and
            // over before the grace time is up.
            sleep = kKeyGraceTicks + 1 - waited;
        } else {
            wake.keyboard = &plat_keyboard();
        }
        if (limited) sleep = std::min(sleep, end - waited);
        plat_wait(wake, watch.start_tick, static_cast<std::uint16_t>(sleep));
    }
}

bool is_error_telegram(const std::uint8_t* telegram, std::uint16_t length) {
    return length >= kLinkMnemonicLength &&
           (std::memcmp(telegram, "T_ER", 4) == 0 || std::memcmp(telegram, "T_BD", 4) == 0);
}

// The control's error text: converted to the PC's characters up to its zero byte, and
// always terminated in link_error_text, however long it came.
std::uint16_t take_error_text(std::uint8_t* telegram, std::uint16_t length) {
    char* text = reinterpret_cast<char*>(telegram + kTextStart);
    std::size_t size = length - kTextStart;
    link_text_to_pc_bounded(text, size);
    std::memset(link_error_text, 0, kLinkErrorTextSize);
    std::memcpy(link_error_text, text, std::min(size, kLinkErrorTextSize - 1));
    return kLinkErrorText;
}

// The reply to the request: 0 when it is the expected one, the control's error code or 255
// for an error telegram, 21 for anything else.
std::uint16_t take_reply(std::uint8_t* telegram, std::uint16_t length, std::uint8_t* reply,
                         std::uint16_t& reply_length) {
    if (length > reply_length) return kLinkBlockTooLarge;
    reply_length = length;
    bool any = reply[0] == 0;
    if (any ||
        (length >= kLinkMnemonicLength && std::memcmp(telegram, reply, kLinkMnemonicLength) == 0)) {
        std::memcpy(reply, telegram, length);
        return kLinkOk;
    }
    if (is_error_telegram(telegram, length) && length > kClassByte) {
        if (telegram[kClassByte] == kTextClass) return take_error_text(telegram, length);
        // An error number of 0, or none at all, is no success: such a telegram is treated
        // as an unexpected reply.
        if (length > kCodeByte && telegram[kCodeByte] != 0) return telegram[kCodeByte];
    }
    std::memcpy(reply, telegram, length);
    return kLinkUnexpected;
}

}  // namespace

std::uint16_t link_await_byte() {
    return await_reply_byte(0, true);
}

std::uint16_t link_await_byte_for(std::uint32_t ticks) {
    return await_reply_byte(ticks, false);
}

std::uint16_t link_take_reply(std::uint8_t* reply, std::uint16_t& reply_length,
                              std::uint32_t ticks) {
    for (;;) {
        std::uint16_t result = await_reply_byte(ticks, ticks == 0);
        if (result != kLinkOk) return result;
        std::uint8_t incoming[kLinkBufferSize] = {};
        std::uint16_t length = kLinkBufferSize;
        result = link_receive_block(incoming, length);
        if (result != kLinkOk) return result;
        if (!link_is_unsolicited(incoming, length)) {
            return take_reply(incoming, length, reply, reply_length);
        }
        result = link_dispatch_unsolicited(incoming, length);
        if (result != kLinkOk) return result;
    }
}

std::uint16_t link_transact(const std::uint8_t* request, std::uint16_t request_length,
                            std::uint8_t* reply, std::uint16_t& reply_length) {
    std::uint16_t result = link_send(request, request_length);
    if (result != kLinkOk) return result;
    return link_take_reply(reply, reply_length, 0);
}
