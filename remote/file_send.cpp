// SPDX-License-Identifier: Apache-2.0
#include "remote/file_send.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "local/files.h"
#include "local/text_reader.h"
#include "remote/file_transfer.h"
#include "remote/request.h"
#include "remote/series.h"
#include "remote/served_root.h"

namespace {

constexpr std::size_t kStreamBufferSize = 8192;
constexpr std::size_t kTelegramSize = kCmdMnemonicLength + kCmdFileDataSize;
// The C_FL request: mnemonic, name and its zero byte, the transfer type for binary files.
constexpr std::size_t kAnnounceRequestSize = kCmdMnemonicLength + kCmdNameFieldSize + 1;

// Opens a file to send, fully buffered; null when it cannot be opened.
std::FILE* open_source(LocRoot* root, const char* name) {
    if (!root || !name) return nullptr;
    std::FILE* stream = loc_fopen(*root, name, "r");
    if (stream) std::setvbuf(stream, nullptr, _IOFBF, kStreamBufferSize);
    return stream;
}

// Exchanges an S_FL with the `length` data bytes that follow the mnemonic's place in
// `telegram`, expecting T_OK.
std::uint16_t send_data(std::uint8_t* telegram, std::size_t length) {
    std::memcpy(telegram, kCmdFileData, kCmdMnemonicLength);
    cmd_expect_reply(cmd_reply_buffer, kCmdReplyOk);
    std::uint16_t capacity = kCmdReplyCapacity;
    return link_transact(telegram, static_cast<std::uint16_t>(kCmdMnemonicLength + length),
                         cmd_reply_buffer, capacity);
}

// Closes a complete series. Returns the send's result.
std::uint16_t send_end() {
    static const std::uint8_t kEnd[] = {'T', '_', 'F', 'D'};
    return link_send(kEnd, sizeof kEnd);
}

// Breaks the series off because the file could not be read to its end.
std::uint16_t break_unread() {
    std::uint16_t sent = link_send_break(kPcTransmissionBroken);
    return sent != kLinkOk ? sent : kCtlAccessFailed;
}

// Asks the abort check after a telegram. Returns 0 to go on, or the result of breaking off.
std::uint16_t check_abort(std::uint16_t count, std::uint32_t bytes, const std::uint8_t* data) {
    if (link_hook_file(count, bytes, data) == 0) return kLinkOk;
    return cmd_series_break(kPcTransmissionBroken);
}

// ---- text ----

// The lines of a local text as they go into S_FL data: one line, or part of a long one, is
// read ahead and held until it fits a telegram.
struct TextSource {
    LocTextReader reader;
    char line[kCmdTextDataSize + 1] = {};
    std::size_t line_length = 0;
    bool holding = false;
    bool ended = false;
    bool failed = false;
    std::uint16_t lines = 0;
    std::uint32_t bytes = 0;
    CmdSent* sent = nullptr;
};

// Makes the next line the held one. False at the end of the text or after a read error.
bool hold_next(TextSource& text) {
    if (text.holding) return true;
    switch (loc_text_read(text.reader, text.line, sizeof text.line, text.line_length)) {
        case LocText::Line:
        case LocText::Piece:
            text.holding = true;
            break;
        case LocText::End:
            text.ended = true;
            break;
        case LocText::Error:
            text.failed = true;
            break;
    }
    return text.holding;
}

// Fills `data` with the next line; when lines are packed (cmd_packs_lines) also with the lines
// after it while each is shorter than the room left. A line that does not fit stays held for
// the next telegram, which it always fits. Returns the data length, at most 251.
std::size_t pack(TextSource& text, std::uint8_t* data) {
    std::size_t length = 0;
    while (hold_next(text) && text.line_length < kCmdFileDataSize - length) {
        std::memcpy(data + length, text.line, text.line_length);
        length += text.line_length;
        ++text.lines;
        text.bytes += static_cast<std::uint32_t>(text.line_length + 1);
        text.holding = false;
        if (!cmd_packs_lines()) break;
    }
    return length;
}

std::uint16_t send_lines(TextSource& text) {
    std::uint8_t telegram[kTelegramSize] = {};
    std::uint8_t* data = telegram + kCmdMnemonicLength;
    while (true) {
        std::size_t length = pack(text, data);
        if (text.failed) return break_unread();
        if (length != 0) {
            std::uint32_t line_ends = 0;
            for (std::size_t i = 0; i < length; ++i) {
                if (data[i] != '\n') continue;
                data[i] = 0;
                ++line_ends;
            }
            if (std::uint16_t result = send_data(telegram, length)) return result;
            text.sent->line_bytes += static_cast<std::uint32_t>(length);
            text.sent->lines += line_ends;
            ++text.sent->telegrams;
        }
        if (std::uint16_t stop = check_abort(text.lines, text.bytes, data)) return stop;
        if (text.ended) return send_end();
    }
}

// Sends the text of `stream`, which stays open: the reader is detached from it afterwards.
std::uint16_t send_text_stream(std::FILE* stream, CmdSent& sent) {
    TextSource text;
    text.sent = &sent;
    loc_text_attach(text.reader, stream);
    std::uint16_t result = send_lines(text);
    text.reader.file = nullptr;
    return result;
}

std::uint16_t send_text(LocRoot* root, const char* name) {
    std::FILE* stream = open_source(root, name);
    if (!stream) return cmd_refuse_request(kCtlNoSuchFile);
    CmdSent sent;
    std::uint16_t result = send_text_stream(stream, sent);
    std::fclose(stream);
    return result;
}

// ---- binary ----

// `piece`: the data bytes of a telegram, 1 to kCmdFileDataSize.
std::uint16_t send_pieces(std::FILE* stream, CmdSent& sent, std::size_t piece = kCmdFileDataSize) {
    std::uint8_t telegram[kTelegramSize] = {};
    std::uint8_t* data = telegram + kCmdMnemonicLength;
    std::uint16_t count = 0;
    std::uint32_t bytes = 0;
    while (true) {
        std::size_t got = std::fread(data, 1, piece, stream);
        // A read error is never taken for the end of the file.
        if (std::ferror(stream)) return break_unread();
        if (got == 0) return send_end();
        if (std::uint16_t result = send_data(telegram, got)) return result;
        bytes += static_cast<std::uint32_t>(got);
        ++count;
        sent.line_bytes = bytes;
        sent.telegrams = count;
        if (std::uint16_t stop = check_abort(count, bytes, data)) return stop;
    }
}

std::uint16_t send_binary(LocRoot* root, const char* name) {
    std::FILE* stream = open_source(root, name);
    if (!stream) return cmd_refuse_request(kCtlNoSuchFile);
    CmdSent sent;
    std::uint16_t result = send_pieces(stream, sent);
    std::fclose(stream);
    return result;
}

// ---- announcing ----

// Announces `remote_name` (which fits) with C_FL and `type`. Returns the exchange's result.
std::uint16_t announce(const char* remote_name, std::uint16_t type) {
    std::uint8_t request[kAnnounceRequestSize];
    std::memcpy(request, kCmdAnnounceFile, kCmdMnemonicLength);
    char* name = reinterpret_cast<char*>(request + kCmdMnemonicLength);
    cmd_normalise_name(name, remote_name);
    std::size_t length = kCmdMnemonicLength + std::strlen(name) + 1;
    if (cmd_transfer_is_binary(type)) request[length++] = static_cast<std::uint8_t>(type);

    cmd_expect_reply(cmd_reply_buffer, kCmdReplyOk);
    std::uint16_t capacity = kCmdReplyCapacity;
    return link_transact(request, static_cast<std::uint16_t>(length), cmd_reply_buffer, capacity);
}

// The announcement and the contents of `stream`, whose name and type were checked.
std::uint16_t announce_and_send(std::FILE* stream, const char* remote_name, std::uint16_t type,
                                CmdSent& sent, std::size_t piece) {
    std::uint16_t result = announce(remote_name, type);
    if (result != kLinkOk) return result;
    return cmd_transfer_is_binary(type) ? send_pieces(stream, sent, piece)
                                        : send_text_stream(stream, sent);
}

std::uint16_t send_named(const char* local_name, const char* remote_name, std::uint16_t type) {
    if (!local_name) local_name = "";
    if (!remote_name) remote_name = "";
    LocRoot& user_files = loc_host_root();
    if (loc_access(user_files, local_name, kLocAccessExists) != LocError::Ok) {
        return kCtlNoSuchFile;
    }
    if (!cmd_name_fits(remote_name)) return kCtlBadFileName;

    std::uint16_t result = announce(remote_name, type);
    if (result != kLinkOk) return result;
    return cmd_transfer_is_binary(type) ? send_binary(&user_files, local_name)
                                        : send_text(&user_files, local_name);
}

}  // namespace

std::uint16_t cmd_send_from(std::FILE* stream, const char* remote_name, std::uint16_t type,
                            CmdSent* sent) {
    return cmd_send_from(stream, remote_name, type, sent, kCmdFileDataSize);
}

std::uint16_t cmd_send_from(std::FILE* stream, const char* remote_name, std::uint16_t type,
                            CmdSent* sent, std::size_t piece_size) {
    const std::size_t piece =
        std::min<std::size_t>(std::max<std::size_t>(piece_size, 1), kCmdFileDataSize);
    CmdSent counted;
    if (sent) *sent = counted;
    if (type != kCmdTransferText && !cmd_transfer_is_binary(type)) return kCtlBadParameter;
    if (!remote_name) remote_name = "";
    if (!cmd_name_fits(remote_name)) return kCtlBadFileName;
    if (!stream) return kCtlAccessFailed;
    std::uint16_t result = announce_and_send(stream, remote_name, type, counted, piece);
    if (sent) *sent = counted;
    return result;
}

std::uint16_t cmd_send_text_file(const char* local_name, const char* remote_name) {
    return send_named(local_name, remote_name, kCmdTransferText);
}

std::uint16_t cmd_send_file(const char* local_name, const char* remote_name, std::uint16_t type) {
    if (type != kCmdTransferText && !cmd_transfer_is_binary(type)) return kCtlBadParameter;
    return send_named(local_name, remote_name, type);
}

std::uint16_t cmd_send_text_blocks(const char* local_name) {
    return send_text(cmd_served_root(), local_name);
}

std::uint16_t cmd_send_binary_blocks(const char* local_name, std::uint16_t type) {
    if (!cmd_transfer_is_binary(type)) return kCtlBadParameter;
    return send_binary(cmd_served_root(), local_name);
}
