#include "remote/nc_program.h"

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/base_name.h"
#include "remote/request.h"
#include "remote/text_line.h"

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

// The feed's program text, and the line read from it that the control has not yet taken.
struct Feed {
    LocTextReader program;
    char line[kCmdNcLineLength + 1] = {};
    CmdTextLine piece;
    bool unsent = false;  // `line` was read and still has to go out
};

Feed feed;
std::uint16_t line_count = 0;
std::uint32_t byte_count = 0;

void close_program() {
    loc_text_close(feed.program);
    feed.unsent = false;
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
    link_send_break(kPcTransmissionBroken);
    close_program();
    cmd_nc_state = kNcCancelled;
    return kPcTransmissionBroken;
}

// The feed ends on a refusal of the control, or on a failure.
std::uint16_t end_on(std::uint16_t code) {
    close_program();
    switch (code) {
        case kPcProgramEnd:
            cmd_nc_state = kNcEnded;
            return kLinkOk;
        case kPcTransmissionBroken:
            cmd_nc_state = kNcCancelled;
            return code;
        default:
            cmd_nc_state = kNcFailed;
            return code;
    }
}

std::uint16_t send_end_of_program() {
    std::uint16_t result = send_bare(kEnd);
    close_program();
    cmd_nc_state = kNcEnded;
    return result;
}

std::uint16_t send_unsent_line() {
    std::uint8_t request[kCmdMnemonicLength + kCmdNcLineLength + 1];
    std::memcpy(request, kLine, kCmdMnemonicLength);
    std::memcpy(request + kCmdMnemonicLength, feed.line, feed.piece.length + 1);
    return transact_ok(request, kCmdMnemonicLength + feed.piece.length + 1);
}

bool is_noise(std::uint16_t result) {
    return result == kLinkNoEnq || result == kLinkNoTelegram;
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
    return kLinkOk;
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
        switch (cmd_read_text_line(feed.program, feed.line, kCmdNcLineLength, feed.piece)) {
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
    if (result != kLinkOk) return end_on(result);

    feed.unsent = false;
    ++line_count;
    byte_count += static_cast<std::uint32_t>(feed.piece.length_as_read + 1);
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
    for (;;) {
        if (cmd_nc_state == kNcReady) return kLinkOk;
        if (cmd_nc_state != kNcBufferFull) return kCtlWrongDncState;
        std::uint16_t result = link_await_byte();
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

std::uint16_t cmd_nc_run() {
    if (cmd_nc_state == kNcAnnounced) cmd_nc_go();
    for (;;) {
        std::uint16_t result = kLinkOk;
        switch (cmd_nc_state) {
            case kNcSending:
                result = cmd_nc_send_line();
                break;
            case kNcBufferFull:
                result = cmd_nc_await_ready();
                if (result == kLinkKeyPressed) {
                    if (link_hook_program(line_count, byte_count, "")) return break_off();
                    continue;
                }
                if (result != kLinkOk) return end_on(result);
                break;
            case kNcReady:
                result = cmd_nc_resume();
                break;
            case kNcEnded:
                return kLinkOk;
            default:
                return kCtlWrongDncState;
        }
        if (result != kLinkOk) return result;
    }
}

void cmd_nc_reset() {
    close_program();
    cmd_nc_state = kNcIdle;
    line_count = 0;
    byte_count = 0;
}
