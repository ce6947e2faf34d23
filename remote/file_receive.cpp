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
    LocNewFile file;
    bool text = false;
    std::uint16_t count = 0;  // lines (text) or S_FL telegrams (binary)
    std::uint32_t bytes = 0;
};

bool put(std::FILE* stream, const std::uint8_t* data, std::size_t length) {
    return length == 0 || std::fwrite(data, 1, length, stream) == length;
}

// Counts the lines that end in this telegram's text data and their bytes: a line begun in an
// earlier telegram is counted with the part that ends it.
void count_lines(Incoming& in, const std::uint8_t* data, std::size_t length) {
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] != 0) continue;
        in.bytes += static_cast<std::uint32_t>(i - line_start + 1);
        ++in.count;
        line_start = i + 1;
    }
}

// Turns each zero byte of the text data into a line end, in place (the hook sees the lines so),
// and writes the data with the chosen line ends.
bool write_text(std::FILE* stream, std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] == 0) data[i] = '\n';
    }
    if (cmd_text_line_ends == CmdLineEnds::Lf) return put(stream, data, length);

    static const std::uint8_t kCrLf[] = {'\r', '\n'};
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] != '\n') continue;
        if (!put(stream, data + line_start, i - line_start) || !put(stream, kCrLf, sizeof kCrLf)) {
            return false;
        }
        line_start = i + 1;
    }
    return put(stream, data + line_start, length - line_start);
}

// Stores the data of the S_FL in cmd_reply_buffer and asks the abort check. Returns 0 to go
// on, or the result of breaking the series off.
std::uint16_t take(Incoming& in, std::uint16_t reply_length) {
    std::uint8_t* data = cmd_reply_buffer + kCmdMnemonicLength;
    std::size_t length = reply_length - kCmdMnemonicLength;
    bool stored;
    if (in.text) {
        count_lines(in, data, length);
        stored = write_text(in.file.stream, data, length);
    } else {
        in.bytes += static_cast<std::uint32_t>(length);
        ++in.count;
        stored = put(in.file.stream, data, length);
    }
    // Out of the stream's buffer before the next telegram is asked for: a full disk shows now,
    // while the control can still be told.
    if (!stored || std::fflush(in.file.stream) != 0) return cmd_series_break(kPcCannotStore);
    if (link_hook_file(in.count, in.bytes, data) != 0) {
        return cmd_series_break(kPcTransmissionBroken);
    }
    return kLinkOk;
}

// Puts the complete file in place.
std::uint16_t finish(Incoming& in) {
    LocError committed = loc_new_file_commit(in.file);
    if (committed == LocError::Ok) return kLinkOk;
    return committed == LocError::Exists ? kCtlExists : kPcCannotStore;
}

// Exchanges `request`, which asks for the first S_FL, and takes the series to its end: each
// S_FL is stored and acknowledged with T_OK, which asks for the next, until T_FD completes the
// file. Every other ending drops the file.
std::uint16_t receive(Incoming& in, const std::uint8_t* request, std::uint16_t request_length) {
    std::uint16_t length = 0;
    std::uint16_t result = cmd_series_exchange(request, request_length, kCmdFileData,
                                               cmd_reply_buffer, kCmdReplyCapacity, length);
    while (result == kLinkOk) {
        result = take(in, length);
        if (result != kLinkOk) break;
        result = cmd_series_next(kCmdFileData, cmd_reply_buffer, kCmdReplyCapacity, length);
    }
    if (cmd_series_ended(result, cmd_reply_buffer, length)) return finish(in);
    loc_new_file_discard(in.file);
    return result;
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
    Incoming in;
    in.text = type == kCmdTransferText;
    LocError opened = loc_new_file_open(user_files, local_name, overwrite != 0, in.file);
    if (opened == LocError::Exists) return kCtlExists;
    if (opened != LocError::Ok) return kCtlCannotOpen;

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

std::uint16_t cmd_accept_text_file(const char* local_name) {
    Incoming in;
    in.text = true;
    LocRoot* root = cmd_served_root();
    if (!root || !local_name ||
        loc_new_file_open(*root, local_name, true, in.file) != LocError::Ok) {
        return cmd_refuse_request(kCtlCannotOpen);
    }
    // The T_OK that acknowledges the control's C_FL asks for the first S_FL.
    return receive(in, reinterpret_cast<const std::uint8_t*>(kCmdReplyOk), kCmdMnemonicLength);
}
