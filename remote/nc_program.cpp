// SPDX-License-Identifier: Apache-2.0
#include "remote/nc_program.h"

#include <algorithm>
#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/base_name.h"
#include "remote/request.h"
#include "remote/text_line.h"
#include "serial/stopwatch.h"

std::int16_t cmd_nc_state = kNcIdle;

namespace {

// The control's M_DR, handed on by the link: it can take lines again.
void on_control_ready() {
    cmd_nc_state = kNcReady;
}
// Installed before any telegram can come, so that no M_DR is missed.
[[maybe_unused]] const bool ready_hook_installed = (link_set_ready_hook(on_control_ready), true);

constexpr char kAnnounce[] = "C_NC";  // with a name: the program; alone: go on
constexpr char kLine[] = "S_NC";
constexpr char kEnd[] = "T_FD";
constexpr char kHold[] = "T_WT";
constexpr char kCancel[] = "C_CN";

// The wait for the control's ready wakes this often to report (the progress line's clock).
constexpr std::uint32_t kReadyReportTicks = kStopwatchTicksPerSecond;
// A stop waits this long for the answer the control still owes to a line.
constexpr std::uint32_t kOwedReplyTicks = 5 * kStopwatchTicksPerSecond;

// The feed's program text, and the line read from it that the control has not yet taken.
struct Feed {
    LocTextReader program;
    char line[kCmdNcLineLength + 1] = {};
    CmdTextLine piece;
    bool unsent = false;        // `line` was read and still has to go out
    bool series_open = false;   // lines went out and no T_FD, T_BD, 105 or 111 ended them
    bool ended_early = false;   // the control refused a line with 105
    bool reply_owed = false;    // a stop key ended the wait for the answer to `line`
    bool broken_by_pc = false;  // a stop key broke the feed off

    // Where the reading stands: the program's line the piece in `line` belongs to (counted
    // from 1), whether that line goes on in a next piece, and the block number of that line
    // or of the nearest line before it that has one.
    std::uint32_t line_number = 0;
    bool line_goes_on = false;
    std::uint32_t block = 0;
    bool has_block = false;
    CmdNcPosition taken;  // what the control has taken whole
};

Feed feed;
std::uint16_t line_count = 0;
std::uint32_t byte_count = 0;
std::uint32_t ready_limit_s = 0;

void close_program() {
    loc_text_close(feed.program);
    feed.unsent = false;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The block number of a program line: an N (or n) with digits at its start, after blanks and
// a block-skip slash (with its level digit). False when the line has none.
bool block_number_of(const char* line, std::uint32_t& number) {
    const char* c = line;
    while (*c == ' ' || *c == '\t') ++c;
    if (*c == '/') {
        ++c;
        if (is_digit(*c)) ++c;
        while (*c == ' ' || *c == '\t') ++c;
    }
    if (*c != 'N' && *c != 'n') return false;
    ++c;
    if (!is_digit(*c)) return false;
    constexpr std::uint32_t kMaxBeforeDigit = 429496728;  // one more digit stays below 2^32
    std::uint32_t value = 0;
    for (; is_digit(*c); ++c) {
        if (value >= kMaxBeforeDigit) return false;  // no block number a control would keep
        value = value * 10 + static_cast<std::uint32_t>(*c - '0');
    }
    number = value;
    return true;
}

}  // namespace

bool cmd_nc_block_number(const char* line, std::uint32_t& number) {
    return block_number_of(line, number);
}

namespace {

// Reads the program's next piece into `line` and keeps count of the lines and their block
// numbers. At the end, a last line without its line end counts as taken once its pieces are.
CmdLineRead read_piece() {
    CmdLineRead got = cmd_read_text_line(feed.program, feed.line, kCmdNcLineLength, feed.piece);
    if (got == CmdLineRead::kEnd && feed.line_goes_on && feed.taken.line + 1 == feed.line_number) {
        feed.taken.line = feed.line_number;
    }
    if (got != CmdLineRead::kLine) return got;
    if (!feed.line_goes_on) {
        ++feed.line_number;
        std::uint32_t number = 0;
        if (block_number_of(feed.line, number)) {
            feed.block = number;
            feed.has_block = true;
        }
    }
    feed.line_goes_on = feed.piece.length_as_read == feed.piece.length;
    return got;
}

// The control took the piece in `line`.
void count_taken() {
    feed.unsent = false;
    ++line_count;
    byte_count += static_cast<std::uint32_t>(feed.piece.length_as_read + 1);
    if (!feed.line_goes_on) feed.taken.line = feed.line_number;
    feed.taken.block = feed.block;
    feed.taken.has_block = feed.has_block;
}

std::uint16_t transact_ok(const std::uint8_t* request, std::size_t length) {
    cmd_expect_reply(cmd_reply_buffer, kCmdReplyOk);
    std::uint16_t capacity = kCmdReplyCapacity;
    return link_transact(request, static_cast<std::uint16_t>(length), cmd_reply_buffer, capacity);
}

std::uint16_t send_bare(const char* mnemonic) {
    return link_send(reinterpret_cast<const std::uint8_t*>(mnemonic), kCmdMnemonicLength);
}

std::uint16_t transact_bare(const char* mnemonic) {
    return transact_ok(reinterpret_cast<const std::uint8_t*>(mnemonic), kCmdMnemonicLength);
}

// The PC breaks the feed off (the user pressed ESC): the control is told with T_BD 111.
std::uint16_t break_off() {
    feed.broken_by_pc = true;
    if (feed.series_open) link_send_break(kPcTransmissionBroken);
    feed.series_open = false;
    close_program();
    cmd_nc_state = kNcCancelled;
    return kPcTransmissionBroken;
}

// The feed ends on a refusal of the control, or on a failure.
std::uint16_t end_on(std::uint16_t code) {
    close_program();
    switch (code) {
        case kPcProgramEnd:
            feed.series_open = false;
            feed.ended_early = true;
            cmd_nc_state = kNcEnded;
            return kLinkOk;
        case kPcTransmissionBroken:
            feed.series_open = false;
            cmd_nc_state = kNcCancelled;
            return code;
        default:
            cmd_nc_state = kNcFailed;
            return code;
    }
}

std::uint16_t send_end_of_program() {
    std::uint16_t result = send_bare(kEnd);
    feed.series_open = false;
    close_program();
    cmd_nc_state = kNcEnded;
    return result;
}

std::uint16_t send_unsent_line() {
    std::uint8_t request[kCmdMnemonicLength + kCmdNcLineLength + 1];
    std::memcpy(request, kLine, kCmdMnemonicLength);
    std::memcpy(request + kCmdMnemonicLength, feed.line, feed.piece.length + 1);
    feed.series_open = true;
    return transact_ok(request, kCmdMnemonicLength + feed.piece.length + 1);
}

bool is_noise(std::uint16_t result) {
    return result == kLinkNoEnq || result == kLinkNoTelegram;
}

// After a stop key ended the wait for a line's answer: the answer still comes, and says
// whether the control took the line. Waits at most kOwedReplyTicks for it.
std::uint16_t settle_owed_reply() {
    if (!feed.reply_owed) return kLinkOk;
    feed.reply_owed = false;
    cmd_expect_reply(cmd_reply_buffer, kCmdReplyOk);
    std::uint16_t capacity = kCmdReplyCapacity;
    std::uint16_t result = link_take_reply(cmd_reply_buffer, capacity, kOwedReplyTicks);
    if (result == kLinkOk) count_taken();
    if (result == kPcProgramEnd || result == kPcTransmissionBroken) feed.series_open = false;
    return result;
}

// Why a start with `path` cannot be made, before any file is opened; 0 when it can.
std::uint16_t start_refusal(const char* path) {
    const bool startable = cmd_nc_state == kNcFailed || cmd_nc_state == kNcEnded ||
                           cmd_nc_state == kNcCancelled || cmd_nc_state == kNcReady;
    if (!startable) return kCtlWrongDncState;
    if (path[0] == '\0') return kCtlNoSuchFile;
    if (cmd_nc_state == kNcReady) return kCtlWrongDncState;
    if (cmd_text_length(path, kCmdNcPathLength + 1) > kCmdNcPathLength) return kCtlBadFileName;
    return kLinkOk;
}

// Makes `program` the feed's text (the reader is taken over) and announces it.
std::uint16_t announce(const char* path, LocTextReader& program) {
    close_program();
    feed.program = program;
    program = LocTextReader{};

    char upper[kCmdNcPathLength + 1];
    std::strcpy(upper, path);
    for (char* c = upper; *c; ++c) {
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    }
    const char* name = cmd_base_name(upper);
    std::size_t name_length = std::strlen(name);
    std::uint8_t request[kCmdMnemonicLength + kCmdNcPathLength + 1];
    std::memcpy(request, kAnnounce, kCmdMnemonicLength);
    std::memcpy(request + kCmdMnemonicLength, name, name_length + 1);
    std::uint16_t result = transact_ok(request, kCmdMnemonicLength + name_length + 1);
    if (result != kLinkOk) return result;

    cmd_nc_state = kNcAnnounced;
    line_count = 0;
    byte_count = 0;
    feed.series_open = false;
    feed.ended_early = false;
    feed.reply_owed = false;
    feed.broken_by_pc = false;
    feed.line_number = 0;
    feed.line_goes_on = false;
    feed.block = 0;
    feed.has_block = false;
    feed.taken = CmdNcPosition{};
    return kLinkOk;
}

// Reads and drops the program's lines until one begins for which `found` holds; that line
// is kept to go out first. Allowed in state 5. 105 when the program ends before.
template <typename Found>
std::uint16_t skip_until(Found found) {
    if (cmd_nc_state != kNcAnnounced || !loc_text_is_open(feed.program) || feed.unsent) {
        return kCtlWrongDncState;
    }
    for (;;) {
        const bool begins_line = !feed.line_goes_on;
        const std::uint32_t block_before = feed.block;
        const bool had_block = feed.has_block;
        switch (read_piece()) {
            case CmdLineRead::kEnd:
                return kPcProgramEnd;
            case CmdLineRead::kFailed:
                return kCtlCannotOpen;
            case CmdLineRead::kLine:
                break;
        }
        if (!begins_line) continue;
        std::uint32_t number = 0;
        const bool has_number = block_number_of(feed.line, number);
        if (found(feed.line_number, has_number, number)) {
            feed.unsent = true;
            // The lines before count as taken by an earlier feed: a stop before the next one
            // is taken resumes here.
            feed.taken.line = feed.line_number - 1;
            feed.taken.block = block_before;
            feed.taken.has_block = had_block;
            return kLinkOk;
        }
    }
}

// Waits up to `ticks` (0: no bound) for the control's ready in state 2.
std::uint16_t await_ready_for(std::uint32_t ticks) {
    for (;;) {
        if (cmd_nc_state == kNcReady) return kLinkOk;
        if (cmd_nc_state != kNcBufferFull) return kCtlWrongDncState;
        std::uint16_t result = link_await_byte_for(ticks);
        if (result != kLinkOk) return result;
        std::uint8_t telegram[kLinkBufferSize];
        std::uint16_t id = 0;
        std::uint16_t length = 0;
        result = link_receive_request(telegram, id, length);
        if (result == kLinkOnlyMessages || is_noise(result)) continue;
        if (result == kLinkOk) {
            // A telegram of the control that is none of its own messages.
            std::memcpy(cmd_reply_buffer, telegram, length);
            return kLinkUnexpected;
        }
        return result;
    }
}

// The wait of a feed for the control's ready: reports once a second through the progress
// hook, whose ESC breaks the feed off, and ends with 8 once the ready limit has passed.
std::uint16_t await_ready_reporting() {
    Stopwatch watch;
    stopwatch_start(watch);
    std::uint32_t waited = 0;
    const std::uint32_t limit = ready_limit_s * std::uint32_t{kStopwatchTicksPerSecond};
    // The progress line learns at once that the feed waits.
    if (link_hook_program(line_count, byte_count, "")) return break_off();
    for (;;) {
        std::uint32_t slice = kReadyReportTicks;
        if (limit != 0) slice = std::min(slice, limit > waited ? limit - waited : 1);
        std::uint16_t result = await_ready_for(slice);
        waited += stopwatch_read(watch);
        stopwatch_start(watch);
        if (result == kLinkKeyPressed || result == kLinkNoResponse) {
            if (link_hook_program(line_count, byte_count, "")) return break_off();
            if (result == kLinkNoResponse && limit != 0 && waited >= limit) return end_on(result);
            continue;
        }
        if (result != kLinkOk) return end_on(result);
        return kLinkOk;
    }
}

}  // namespace

std::uint16_t cmd_nc_start(const char* path) {
    if (!path) path = "";
    if (std::uint16_t refused = start_refusal(path)) return refused;
    LocTextReader program;
    if (!loc_text_open(program, path)) return kCtlNoSuchFile;
    return announce(path, program);
}

std::uint16_t cmd_nc_start_source(const char* path, std::FILE* stream) {
    if (!path) path = "";
    LocTextReader program;
    loc_text_attach(program, stream);
    std::uint16_t refused = start_refusal(path);
    if (refused == kLinkOk && !stream) refused = kCtlNoSuchFile;
    if (refused != kLinkOk) {
        loc_text_close(program);
        return refused;
    }
    return announce(path, program);
}

std::uint16_t cmd_nc_go() {
    if (cmd_nc_state != kNcAnnounced) return kCtlWrongDncState;
    cmd_nc_state = kNcSending;
    return kLinkOk;
}

std::uint16_t cmd_nc_send_line() {
    if (cmd_nc_state != kNcSending || !loc_text_is_open(feed.program)) return kCtlWrongDncState;
    if (!feed.unsent) {
        switch (read_piece()) {
            case CmdLineRead::kEnd:
                return send_end_of_program();
            case CmdLineRead::kFailed:
                return end_on(kCtlCannotOpen);
            case CmdLineRead::kLine:
                break;
        }
        if (feed.piece.holds_zero) return end_on(kPcBadProgramLine);
        feed.unsent = true;
    }

    std::uint16_t result = send_unsent_line();
    if (result == kPcDncBufferFull) {
        cmd_nc_state = kNcBufferFull;  // the line stays unsent
        return kLinkOk;
    }
    // A stop key or the reply limit ended the wait: the control may still answer, and take
    // the line, which the stop learns (and its answer cannot cross the stop's telegrams).
    if (result == kLinkKeyPressed || result == kLinkNoResponse) feed.reply_owed = true;
    if (result != kLinkOk) return end_on(result);

    count_taken();
    if (link_hook_program(line_count, byte_count, feed.line)) return break_off();
    return kLinkOk;
}

std::uint16_t cmd_nc_wait() {
    if (cmd_nc_state != kNcSending && cmd_nc_state != kNcAnnounced) return kCtlWrongDncState;
    std::uint16_t result = send_bare(kHold);
    if (result != kLinkOk) return result;
    cmd_nc_state = kNcHeld;
    return kLinkOk;
}

std::uint16_t cmd_nc_ready() {
    if (cmd_nc_state != kNcHeld) return kCtlWrongDncState;
    cmd_nc_state = kNcReady;
    return kLinkOk;
}

std::uint16_t cmd_nc_cancel() {
    if (cmd_nc_state == kNcSending || cmd_nc_state == kNcAnnounced) {
        std::uint16_t result = send_bare(kHold);
        if (result != kLinkOk) return result;
        cmd_nc_state = kNcHeld;
    }
    std::uint16_t result = transact_bare(kCancel);
    if (result != kLinkOk) return result;
    cmd_nc_state = kNcCancelled;
    return kLinkOk;
}

std::uint16_t cmd_nc_resume() {
    if (cmd_nc_state != kNcReady || !loc_text_is_open(feed.program)) return kCtlWrongDncState;
    std::uint16_t result = transact_bare(kAnnounce);
    if (result != kLinkOk) return result;
    cmd_nc_state = kNcSending;
    return kLinkOk;
}

const LocTextReader* cmd_nc_file() {
    return loc_text_is_open(feed.program) ? &feed.program : nullptr;
}

std::uint16_t cmd_nc_line_count() {
    return line_count;
}

std::uint32_t cmd_nc_byte_count() {
    return byte_count;
}

std::uint16_t cmd_nc_await_ready() {
    return await_ready_for(ready_limit_s * std::uint32_t{kStopwatchTicksPerSecond});
}

void cmd_nc_set_ready_limit(std::uint32_t seconds) {
    ready_limit_s = seconds;
}

std::uint16_t cmd_nc_skip_to_line(std::uint32_t line) {
    return skip_until([line](std::uint32_t number, bool, std::uint32_t) { return number >= line; });
}

std::uint16_t cmd_nc_skip_to_block(std::uint32_t block) {
    return skip_until([block](std::uint32_t, bool has_block, std::uint32_t number) {
        return has_block && number == block;
    });
}

CmdNcPosition cmd_nc_position() {
    return feed.taken;
}

bool cmd_nc_ended_early() {
    return feed.ended_early;
}

bool cmd_nc_broken_by_pc() {
    return feed.broken_by_pc;
}

std::uint16_t cmd_nc_run() {
    if (cmd_nc_state == kNcAnnounced) cmd_nc_go();
    // A stray key must not end the feed, nor a wait within it.
    bool keys_before = link_set_stop_keys_only(true);
    std::uint16_t result = kLinkOk;
    for (bool running = true; running;) {
        switch (cmd_nc_state) {
            case kNcSending:
                result = cmd_nc_send_line();
                if (result == kLinkKeyPressed) {
                    link_read_key();  // the stop key, which must not end the next wait too
                    settle_owed_reply();
                    result = break_off();
                }
                break;
            case kNcBufferFull:
                result = await_ready_reporting();
                break;
            case kNcReady:
                result = cmd_nc_resume();
                break;
            case kNcEnded:
                result = feed.ended_early ? kPcProgramEnd : kLinkOk;
                running = false;
                break;
            default:
                result = kCtlWrongDncState;
                break;
        }
        if (result != kLinkOk) running = false;
    }
    link_set_stop_keys_only(keys_before);
    return result;
}

std::uint16_t cmd_nc_stop(std::uint16_t cause) {
    if (cause == kLinkNotReady) {  // the line is gone: nothing can reach the control
        close_program();
        return kLinkOk;
    }
    std::uint16_t result = settle_owed_reply();
    if (result == kLinkNotReady) return result;
    close_program();
    if (feed.series_open) {
        feed.series_open = false;
        result = link_send_break(kPcTransmissionBroken);
        if (result != kLinkOk) return result;
    }
    return cmd_nc_clear();
}

std::uint16_t cmd_nc_clear() {
    std::uint16_t result = cmd_nc_cancel();
    // The control's 46: it holds no feed, which is what the cancel was for.
    if (result == kCtlWrongDncState) {
        cmd_nc_state = kNcCancelled;
        return kLinkOk;
    }
    return result;
}

void cmd_nc_reset() {
    close_program();
    feed = Feed{};
    cmd_nc_state = kNcIdle;
    line_count = 0;
    byte_count = 0;
}
