// SPDX-License-Identifier: Apache-2.0
#include "remote/param_requests.h"

#include <cstring>

#include "link/errors.h"
#include "link/link.h"
#include "remote/base_name.h"
#include "remote/request.h"
#include "remote/text_line.h"

namespace {

// Builds each request in a local buffer, sends it and waits for its acknowledgement through the
// shared cmd_reply_buffer. Request appends bytes without checking bounds, so the functions below
// measure their payload first and return before transact when it is too long. The list request
// differs: it grows piece by piece as the file is read and goes out only once the reader reports
// its end.
constexpr char kParameters[] = "C_RP";
constexpr char kControlByte[] = "C_RC";

constexpr std::uint8_t kTypeFile = 1;
constexpr std::uint8_t kTypeList = 2;
constexpr std::uint8_t kTypeText3 = 3;
constexpr std::uint8_t kTypeText4 = 4;

constexpr char kNoText[] = "0";
constexpr char kCommentMark = ';';

// The request: the mnemonic, then the payload that the operation appends.
class Request {
   public:
    explicit Request(const char* mnemonic) { std::memcpy(bytes_, mnemonic, kCmdMnemonicLength); }

    // Only the low byte survives the cast: 0x0102 is appended as 2.
    void add_byte(std::uint16_t value) { bytes_[length_++] = static_cast<std::uint8_t>(value); }
    void add_text(const char* text, std::size_t length) {
        std::memcpy(bytes_ + length_, text, length);
        length_ += length;
        bytes_[length_++] = 0;
    }

    std::size_t length() const { return length_; }

    std::uint16_t transact() {
        cmd_expect_reply(cmd_reply_buffer, kCmdReplyOk);
        std::uint16_t capacity = kCmdReplyCapacity;
        return link_transact(bytes_, static_cast<std::uint16_t>(length_), cmd_reply_buffer,
                             capacity);
    }

   private:
    std::uint8_t bytes_[kLinkBufferSize];
    // Starts behind the mnemonic, so the first byte appended lands at index 4.
    std::size_t length_ = kCmdMnemonicLength;
};

std::uint16_t send_text(std::uint8_t type, const char* text) {
    // Null has to be replaced before the count below, which reads the text.
    if (!text || text[0] == '\0') text = kNoText;
    // Counting one past the limit is enough to tell a text that is too long: 251 characters or
    // more give 251, and the rest is not read. The longest accepted text makes 4 + 1 + 250 + 1 =
    // 256 bytes.
    std::size_t length = cmd_text_length(text, kCmdRpTextLength + 1);
    if (length > kCmdRpTextLength) return kCmdRpTooLong;
    Request request(kParameters);
    request.add_byte(type);
    request.add_text(text, length);
    return request.transact();
}

}  // namespace

std::uint16_t cmd_rp_file(std::uint16_t number, const char* path) {
    const char* name = cmd_base_name(path ? path : "");
    // The number byte takes one more place than in a text request, hence the limit of 249: 4 + 1 +
    // 1 + 249 + 1 = 256 bytes.
    std::size_t length = cmd_text_length(name, kCmdRpNameLength + 1);
    if (length > kCmdRpNameLength) return kCmdRpTooLong;
    Request request(kParameters);
    request.add_byte(kTypeFile);
    request.add_byte(number);
    request.add_text(name, length);
    return request.transact();
}

std::uint16_t cmd_rp_list(const char* path) {
    LocTextReader list;
    if (!path || !loc_text_open(list, path)) return kCtlCannotOpen;
    // The result is held back so that the text is closed on success and failure alike.
    std::uint16_t result = cmd_rp_list_from(list);
    loc_text_close(list);
    return result;
}

std::uint16_t cmd_rp_list_from(LocTextReader& list) {
    Request request(kParameters);
    request.add_byte(kTypeList);
    char text[kCmdRpListPieceLength + 1];
    CmdTextLine line;
    bool line_starts = true;  // the next piece begins a line of the list
    bool in_comment = false;  // the piece belongs to a comment line, whose pieces all go
    for (;;) {
        switch (cmd_read_text_line(list, text, kCmdRpListPieceLength, line)) {
            case CmdLineRead::kEnd:
                return request.transact();
            case CmdLineRead::kFailed:
                return kCtlCannotOpen;  // a list cut short would say something else
            case CmdLineRead::kLine:
                break;
        }
        // Only the start of a line decides. A ';' that happens to open the second piece of a long
        // line is ordinary text.
        if (line_starts) in_comment = text[0] == kCommentMark;
        // A piece with a line end was read longer than its text. A 100-character line comes as 80
        // and 20: the first piece has equal lengths, so the second does not count as a new line.
        line_starts = line.length_as_read > line.length;
        // Comments leave before the checks below, so neither a zero byte nor their length can
        // refuse the list, but after line_starts has been updated.
        if (in_comment) continue;
        if (line.holds_zero) return kCmdRpTooLong;
        // The 1 is the text's zero byte. Three 80-character texts bring the length to 5 + 3 * 81 =
        // 248, after which a text of 3 characters still fits exactly.
        if (request.length() + line.length + 1 > kCmdRpListRequestLength) return kCmdRpTooLong;
        request.add_text(text, line.length);
    }
}

std::uint16_t cmd_rp_text3(const char* text) {
    return send_text(kTypeText3, text);
}

std::uint16_t cmd_rp_text4(const char* text) {
    return send_text(kTypeText4, text);
}

std::uint16_t cmd_rc(std::uint16_t value) {
    Request request(kControlByte);
    request.add_byte(value);
    return request.transact();
}
