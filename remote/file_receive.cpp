// SPDX-License-Identifier: Apache-2.0
#include "remote/file_receive.h"

#include <cstdio>
#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "local/files.h"
#include "remote/file_transfer.h"
#include "remote/request.h"
#include "remote/series.h"
#include "remote/served_root.h"

CmdLineEnds cmd_text_line_ends = CmdLineEnds::Lf;

namespace {

// The R_FL request: mnemonic, name and its zero byte, the transfer type for binary files.
constexpr std::size_t kFetchRequestSize = kCmdMnemonicLength + kCmdNameFieldSize + 1;

// A file being received, and the progress values its hook is given.
struct Incoming {
    CmdFileSink* sink = nullptr;
    bool text = false;
    CmdReceived got;
    std::uint32_t hook_bytes = 0;     // the byte total the hook is given
    std::int64_t expected_size = -1;  // a binary file's size, when the caller knows it
    bool full_piece_seen = false;     // an S_FL of kCmdFileDataSize bytes came
};

// The control sends a binary file in full pieces and the rest last. A shorter S_FL that does
// not end the file, while full pieces came before it (or as the first piece), lost bytes on
// the line that the block check cannot see (a zero byte, two equal bytes): it is refused, and
// the control repeats it (link_set_block_check). A control that sends shorter pieces has its
// first one refused until the block's last attempt, which is taken, and is no more doubted.
bool piece_fits(const std::uint8_t* telegram, std::uint16_t length, void* context) {
    const Incoming& in = *static_cast<const Incoming*>(context);
    if (length < kCmdMnemonicLength ||
        std::memcmp(telegram, kCmdFileData, kCmdMnemonicLength) != 0) {
        return true;
    }
    const std::size_t data = length - kCmdMnemonicLength;
    if (data >= kCmdFileDataSize) return true;
    if (!in.full_piece_seen && in.got.telegrams != 0) return true;
    return static_cast<std::int64_t>(in.got.line_bytes + data) >= in.expected_size;
}

// Installs piece_fits for the life of the object, for a binary fetch of a known size.
class PieceCheck {
   public:
    explicit PieceCheck(Incoming& in) : on_(!in.text && in.expected_size >= 0) {
        if (on_) link_set_block_check(piece_fits, &in);
    }
    ~PieceCheck() {
        if (on_) link_set_block_check(nullptr, nullptr);
    }
    PieceCheck(const PieceCheck&) = delete;
    PieceCheck& operator=(const PieceCheck&) = delete;

   private:
    const bool on_;
};

// The hook's count: lines for text, S_FL telegrams for binary (as the hook counts, 16 bits).
std::uint16_t hook_count(const Incoming& in) {
    return static_cast<std::uint16_t>(in.text ? in.got.lines : in.got.telegrams);
}

// Counts the lines that end in this telegram's text data and their bytes for the hook: a line
// begun in an earlier telegram is counted with the part that ends it.
void count_lines(Incoming& in, const std::uint8_t* data, std::size_t length) {
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] != 0) continue;
        in.hook_bytes += static_cast<std::uint32_t>(i - line_start + 1);
        ++in.got.lines;
        line_start = i + 1;
    }
}

// Turns each zero byte of the text data into a line end, in place (the hook sees the lines so),
// and hands the data to the sink with the chosen line ends, in one write.
bool write_text(Incoming& in, std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] == 0) data[i] = '\n';
    }
    if (cmd_text_line_ends == CmdLineEnds::Lf) {
        in.got.stored_bytes += static_cast<std::uint32_t>(length);
        return in.sink->write(data, length);
    }
    // Every byte may become two.
    std::uint8_t converted[2 * kCmdReplyCapacity];
    std::size_t out = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] == '\n') converted[out++] = '\r';
        converted[out++] = data[i];
    }
    in.got.stored_bytes += static_cast<std::uint32_t>(out);
    return in.sink->write(converted, out);
}

// Stores the data of the S_FL in cmd_reply_buffer and asks the abort check. Returns 0 to go
// on, or the result of breaking the series off.
std::uint16_t take(Incoming& in, std::uint16_t reply_length) {
    std::uint8_t* data = cmd_reply_buffer + kCmdMnemonicLength;
    std::size_t length = reply_length - kCmdMnemonicLength;
    in.got.line_bytes += static_cast<std::uint32_t>(length);
    ++in.got.telegrams;
    if (length == kCmdFileDataSize) in.full_piece_seen = true;
    bool stored;
    if (in.text) {
        count_lines(in, data, length);
        stored = write_text(in, data, length);
    } else {
        in.got.stored_bytes += static_cast<std::uint32_t>(length);
        in.hook_bytes += static_cast<std::uint32_t>(length);
        stored = in.sink->write(data, length);
    }
    if (!stored) return cmd_series_break(kPcCannotStore);
    if (link_hook_file(hook_count(in), in.hook_bytes, data) != 0) {
        return cmd_series_break(kPcTransmissionBroken);
    }
    return kLinkOk;
}

// Exchanges `request`, which asks for the first S_FL, and takes the series to its end: each
// S_FL is stored and acknowledged with T_OK, which asks for the next, until T_FD completes the
// file. Returns 0 after T_FD.
std::uint16_t receive(Incoming& in, const std::uint8_t* request, std::uint16_t request_length) {
    PieceCheck check(in);
    std::uint16_t length = 0;
    std::uint16_t result = cmd_series_exchange(request, request_length, kCmdFileData,
                                               cmd_reply_buffer, kCmdReplyCapacity, length);
    while (result == kLinkOk) {
        result = take(in, length);
        if (result != kLinkOk) break;
        result = cmd_series_next(kCmdFileData, cmd_reply_buffer, kCmdReplyCapacity, length);
    }
    if (cmd_series_ended(result, cmd_reply_buffer, length)) return kLinkOk;
    return result;
}

// The R_FL for `remote_name` (which fits) and `type`, and the whole series after it.
std::uint16_t request_and_receive(const char* remote_name, std::uint16_t type, Incoming& in) {
    std::uint8_t request[kFetchRequestSize];
    std::memcpy(request, kCmdFetchFile, kCmdMnemonicLength);
    char* name = reinterpret_cast<char*>(request + kCmdMnemonicLength);
    if (in.text) {
        std::strcpy(name, remote_name);  // a text fetch sends the name as given
    } else {
        cmd_normalise_name(name, remote_name);
    }
    std::size_t length = kCmdMnemonicLength + std::strlen(name) + 1;
    if (!in.text) request[length++] = static_cast<std::uint8_t>(type);
    return receive(in, request, static_cast<std::uint16_t>(length));
}

// The received file into its place, or dropped after a failure.
std::uint16_t finish(LocNewFile& file, std::uint16_t result) {
    if (result != kLinkOk) {
        loc_new_file_discard(file);
        return result;
    }
    LocError committed = loc_new_file_commit(file);
    if (committed == LocError::Ok) return kLinkOk;
    return committed == LocError::Exists ? kCtlExists : kPcCannotStore;
}

std::uint16_t fetch(const char* remote_name, const char* local_name, std::uint16_t overwrite,
                    std::uint16_t type) {
    if (!remote_name) remote_name = "";
    if (!cmd_name_fits(remote_name)) return kCtlBadFileName;

    if (!local_name) local_name = "";
    LocRoot& user_files = loc_host_root();
    if (overwrite == 0 && loc_access(user_files, local_name, kLocAccessExists) == LocError::Ok) {
        return kCtlExists;
    }

    // Written under a hidden name and put in place only after T_FD; without `overwrite` the
    // final rename refuses to replace a file that appeared meanwhile.
    LocNewFile file;
    LocError opened = loc_new_file_open(user_files, local_name, overwrite != 0, file);
    if (opened == LocError::Exists) return kCtlExists;
    if (opened != LocError::Ok) return kCtlCannotOpen;

    CmdStreamSink sink(file.stream);
    Incoming in;
    in.sink = &sink;
    in.text = type == kCmdTransferText;
    return finish(file, request_and_receive(remote_name, type, in));
}

}  // namespace

std::uint16_t cmd_receive_text_file(const char* remote_name, const char* local_name,
                                    std::uint16_t overwrite) {
    return fetch(remote_name, local_name, overwrite, kCmdTransferText);
}

std::uint16_t cmd_receive_file(const char* remote_name, const char* local_name,
                               std::uint16_t overwrite, std::uint16_t type) {
    if (type != kCmdTransferText && !cmd_transfer_is_binary(type)) return kCtlBadParameter;
    return fetch(remote_name, local_name, overwrite, type);
}

bool CmdStreamSink::write(const std::uint8_t* data, std::size_t length) {
    if (!stream_) return false;
    if (length != 0 && std::fwrite(data, 1, length, stream_) != length) return false;
    // Out of the stream's buffer before the next telegram is asked for: a full disk shows now,
    // while the control can still be told.
    return std::fflush(stream_) == 0;
}

std::uint16_t cmd_receive_into(const char* remote_name, std::uint16_t type, CmdFileSink& sink,
                               CmdReceived* received, std::int64_t expected_size) {
    if (received) *received = CmdReceived{};
    if (type != kCmdTransferText && !cmd_transfer_is_binary(type)) return kCtlBadParameter;
    if (!remote_name) remote_name = "";
    if (!cmd_name_fits(remote_name)) return kCtlBadFileName;
    Incoming in;
    in.sink = &sink;
    in.text = type == kCmdTransferText;
    in.expected_size = expected_size;
    std::uint16_t result = request_and_receive(remote_name, type, in);
    if (received) *received = in.got;
    return result;
}

std::uint16_t cmd_accept_text_file(const char* local_name) {
    LocRoot* root = cmd_served_root();
    LocNewFile file;
    if (!root || !local_name || loc_new_file_open(*root, local_name, true, file) != LocError::Ok) {
        return cmd_refuse_request(kCtlCannotOpen);
    }
    CmdStreamSink sink(file.stream);
    Incoming in;
    in.sink = &sink;
    in.text = true;
    // The T_OK that acknowledges the control's C_FL asks for the first S_FL.
    return finish(
        file, receive(in, reinterpret_cast<const std::uint8_t*>(kCmdReplyOk), kCmdMnemonicLength));
}
